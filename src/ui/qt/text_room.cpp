#include "ui/qt/text_room.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <algorithm>

namespace tellwick::ui {
namespace {

// A line edit keeps this much space either side of its text, and the cursor one more pixel.
constexpr int kLineEditTextMargin = 2;

int ButtonWidth(const QPushButton& button) {
    const QStyle& style = *button.style();
    return button.fontMetrics().horizontalAdvance(button.text()) +
           style.pixelMetric(QStyle::PM_ButtonMargin, nullptr, &button) +
           2 * style.pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, &button);
}

int LabelWidth(const QLabel& label) {
    // The percentage label's widest text is "100%", whatever it shows now.
    const QString widest = label.property("widestText").toString();
    const QString text = widest.isEmpty() ? label.text() : widest;
    const QMargins margins = label.contentsMargins();
    return label.fontMetrics().horizontalAdvance(text) + margins.left() + margins.right() +
           2 * label.frameWidth() + 2 * label.margin() + 1;
}

int ComboWidth(const QComboBox& combo) {
    if (combo.property("scrollsLongText").toBool())
        return 0;
    int widest = 0;
    for (int i = 0; i < combo.count(); ++i)
        widest = std::max(widest, combo.fontMetrics().horizontalAdvance(combo.itemText(i)));
    // The frame and the arrow take what the style takes beside the edit field.
    QStyleOptionComboBox option;
    option.initFrom(&combo);
    option.editable = combo.isEditable();
    option.frame = combo.hasFrame();
    option.rect = QRect(0, 0, 1000, combo.height());
    const QRect field = combo.style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                      QStyle::SC_ComboBoxEditField, &combo);
    return widest + (option.rect.width() - field.width()) + 2 * kLineEditTextMargin + 1;
}

}  // namespace

int NeededTextWidth(const QWidget& control) {
    if (const auto* button = qobject_cast<const QPushButton*>(&control))
        return ButtonWidth(*button);
    if (const auto* label = qobject_cast<const QLabel*>(&control))
        return LabelWidth(*label);
    if (const auto* combo = qobject_cast<const QComboBox*>(&control))
        return ComboWidth(*combo);
    return 0;
}

}  // namespace tellwick::ui
