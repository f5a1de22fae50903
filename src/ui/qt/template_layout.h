// Places the controls of template 102 in pixels. The template's dialog units follow the font,
// but a caption, an entry or a label can still need more room than the template gives it
// (a wide font, a style with large margins). Such a control grows; the space it takes is
// inserted at its right edge, so everything to the right, in every row, moves with it and
// the rows, columns and groups of the template stay as they are. The window grows with them.
#pragma once

#include <QRect>
#include <QSize>
#include <span>
#include <vector>

#include "dialog/dialog_template.h"
#include "ui/qt/dialog_units.h"

namespace tellwick::ui {

struct TemplatePlacement {
    std::vector<QRect> places;  // one per template control, in template order
    QSize window;               // the client area without the status bar
};

// `needed_widths` holds, per template control, the width in pixels its text needs (0: none).
TemplatePlacement PlaceTemplate(std::span<const TemplateControl> controls,
                                std::span<const int> needed_widths, const DialogBaseUnits& units,
                                int template_width, int template_height);

}  // namespace tellwick::ui
