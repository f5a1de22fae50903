#include "ui/qt/dialog_units.h"

#include <QFontMetrics>
#include <QString>

namespace tellwick::ui {
namespace {

// Rounded a * b / c, for the small positive numbers of a layout.
int ScaleRounded(int a, int b, int c) {
    return (a * b + c / 2) / c;
}

}  // namespace

DialogBaseUnits BaseUnitsOf(const QFont& font) {
    // The average width is taken over the 52 Latin letters, as dialog layouts always were.
    static const QString kLetters =
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    const QFontMetrics metrics(font);
    const int width = (metrics.horizontalAdvance(kLetters) / 26 + 1) / 2;
    return {width > 0 ? width : 1, metrics.height() > 0 ? metrics.height() : 1};
}

QRect DialogUnitsToPixels(const DialogBaseUnits& units, int x, int y, int width, int height) {
    return {ScaleRounded(x, units.average_char_width, 4), ScaleRounded(y, units.char_height, 8),
            ScaleRounded(width, units.average_char_width, 4),
            ScaleRounded(height, units.char_height, 8)};
}

QSize DialogUnitsToPixels(const DialogBaseUnits& units, int width, int height) {
    return {ScaleRounded(width, units.average_char_width, 4),
            ScaleRounded(height, units.char_height, 8)};
}

}  // namespace tellwick::ui
