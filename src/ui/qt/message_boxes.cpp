#include "ui/qt/message_boxes.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QGridLayout>
#include <QLabel>
#include <QPointer>
#include <QSpacerItem>
#include <utility>

namespace tellwick::ui {
namespace {

MessageBoxHook& Hook() {
    static MessageBoxHook hook;
    return hook;
}

// Tells the hook about the box once the box's own event loop or the window's runs.
void AnnounceWhenOpen(QMessageBox& box) {
    if (!Hook())
        return;
    QPointer<QMessageBox> guard(&box);
    QMetaObject::invokeMethod(
        &box,
        [guard] {
            if (guard && guard->isVisible() && Hook())
                Hook()(*guard);
        },
        Qt::QueuedConnection);
}

// A window manager draws the caption beside its own buttons (menu, minimise, maximise,
// close), each about as wide as the title bar is high.
constexpr int kTitleBarButtons = 4;
constexpr double kTitleBarHeightPerLine = 1.6;

// A box with a short text would be narrower than its caption; this keeps the caption whole.
void KeepCaptionWhole(QMessageBox& box) {
    QFont title_font = box.font();
    title_font.setBold(true);  // window managers draw captions bold or larger
    const QFontMetrics metrics(title_font);
    const int button_width = static_cast<int>(metrics.height() * kTitleBarHeightPerLine);
    const int needed =
        metrics.horizontalAdvance(box.windowTitle()) + (kTitleBarButtons + 1) * button_width;
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout())) {
        grid->addItem(new QSpacerItem(needed, 0, QSizePolicy::Minimum, QSizePolicy::Expanding),
                      grid->rowCount(), 0, 1, grid->columnCount());
    }
}

void Fill(QMessageBox& box, QMessageBox::Icon icon, const QString& text, const QString& detail) {
    box.setIcon(icon);
    box.setWindowTitle(QCoreApplication::applicationName());
    // The texts name ports and files as given: a name that looks like markup is shown as
    // typed, never drawn as markup.
    box.setTextFormat(Qt::PlainText);
    box.setText(text);
    if (!detail.isEmpty()) {
        box.setInformativeText(detail);
        for (QLabel* label :
             box.findChildren<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
            label->setTextFormat(Qt::PlainText);
    }
    KeepCaptionWhole(box);
}

}  // namespace

QMessageBox::Icon ToQtIcon(MessageIcon icon) {
    switch (icon) {
        case MessageIcon::WarningIcon:
            return QMessageBox::Warning;
        case MessageIcon::StopIcon:
            return QMessageBox::Critical;
        case MessageIcon::NoIcon:
            break;
    }
    return QMessageBox::NoIcon;
}

QMessageBox::StandardButton RunOwnedMessageBox(QWidget* owner, QMessageBox::Icon icon,
                                               const QString& text, const QString& detail,
                                               QMessageBox::StandardButtons buttons,
                                               QMessageBox::StandardButton default_button,
                                               const std::function<void(QMessageBox&)>& on_open) {
    QMessageBox box(owner);
    Fill(box, icon, text, detail);
    box.setStandardButtons(buttons);
    box.setDefaultButton(default_button);
    if (buttons == QMessageBox::Ok)
        box.setEscapeButton(QMessageBox::Ok);
    // Only the owner is blocked; a worker's box stays usable meanwhile.
    box.setWindowModality(Qt::WindowModal);
    if (on_open)
        on_open(box);
    AnnounceWhenOpen(box);
    box.exec();
    return box.standardButton(box.clickedButton());
}

QMessageBox* ShowWorkerMessageBox(QWidget* owner, QMessageBox::Icon icon, const QString& text,
                                  const QString& detail, std::function<void()> dismissed) {
    auto* box = new QMessageBox(owner);
    Fill(*box, icon, text, detail);
    box->setStandardButtons(QMessageBox::Ok);
    box->setDefaultButton(QMessageBox::Ok);
    box->setEscapeButton(QMessageBox::Ok);
    box->setWindowModality(Qt::NonModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(box, &QMessageBox::finished, box,
                     [dismissed = std::move(dismissed)](int) { dismissed(); });
    box->show();
    // In front and with the keyboard, so that Enter dismisses it at once.
    box->raise();
    box->activateWindow();
    AnnounceWhenOpen(*box);
    return box;
}

void SetMessageBoxHookForTesting(MessageBoxHook hook) {
    Hook() = std::move(hook);
}

}  // namespace tellwick::ui
