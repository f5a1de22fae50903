// Dialog units: a horizontal unit is a quarter of the font's average character width, a
// vertical unit an eighth of its character height, so the window keeps its proportions
// whatever font the desktop gives it.
#pragma once

#include <QFont>
#include <QRect>
#include <QSize>

namespace tellwick::ui {

struct DialogBaseUnits {
    int average_char_width;
    int char_height;
};

DialogBaseUnits BaseUnitsOf(const QFont& font);

QRect DialogUnitsToPixels(const DialogBaseUnits& units, int x, int y, int width, int height);
QSize DialogUnitsToPixels(const DialogBaseUnits& units, int width, int height);

}  // namespace tellwick::ui
