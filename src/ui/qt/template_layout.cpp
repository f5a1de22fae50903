#include "ui/qt/template_layout.h"

#include <algorithm>
#include <limits>
#include <map>

namespace tellwick::ui {
namespace {

// The least space, in dialog units, kept between a grown control and what follows it.
constexpr int kGapDu = 4;

bool RowsOverlap(const TemplateControl& a, const TemplateControl& b) {
    return a.y < b.y + b.height && b.y < a.y + a.height;
}

bool Contains(const TemplateControl& group, const TemplateControl& c) {
    return c.x >= group.x && c.x + c.width <= group.x + group.width && c.y >= group.y &&
           c.y + c.height <= group.y + group.height;
}

// How far, in dialog units, `c` may grow to its right before it meets another control of its
// row, the edge of its group, or the window's margin.
int RoomToTheRight(std::span<const TemplateControl> controls, const TemplateControl& c,
                   int template_width) {
    const int right = c.x + c.width;
    int limit = template_width - kGapDu;
    for (const TemplateControl& other : controls) {
        if (&other == &c)
            continue;
        if (other.kind == ControlKind::GroupBox) {
            if (Contains(other, c))
                limit = std::min(limit, other.x + other.width - kGapDu);
        } else if (other.x >= right && RowsOverlap(other, c)) {
            limit = std::min(limit, other.x - kGapDu);
        }
    }
    return std::max(0, limit - right);
}

}  // namespace

TemplatePlacement PlaceTemplate(std::span<const TemplateControl> controls,
                                std::span<const int> needed_widths, const DialogBaseUnits& units,
                                int template_width, int template_height) {
    const auto px = [&](int x) { return DialogUnitsToPixels(units, x, 0, 0, 0).x(); };

    // Space to insert at each right edge (in dialog units) of a control that needs it.
    std::map<int, int> inserted;
    for (std::size_t i = 0; i < controls.size(); ++i) {
        const TemplateControl& c = controls[i];
        const int width = DialogUnitsToPixels(units, c.x, c.y, c.width, c.height).width();
        const int extra = needed_widths[i] - width;
        if (extra <= 0)
            continue;
        const int right = c.x + c.width;
        const int room = px(right + RoomToTheRight(controls, c, template_width)) - px(right);
        if (extra > room)
            inserted[right] = std::max(inserted[right], extra - room);
    }
    // A position moves by all the space inserted at or before it.
    const auto shift = [&](int x) {
        int total = 0;
        for (const auto& [edge, space] : inserted) {
            if (edge <= x)
                total += space;
        }
        return total;
    };

    TemplatePlacement placement;
    for (std::size_t i = 0; i < controls.size(); ++i) {
        const TemplateControl& c = controls[i];
        const QRect du = DialogUnitsToPixels(units, c.x, c.y, c.width, c.height);
        const int grown = du.width() + shift(c.x + c.width) - shift(c.x);
        placement.places.emplace_back(du.x() + shift(c.x), du.y(),
                                      std::max(grown, needed_widths[i]), du.height());
    }
    const QSize window = DialogUnitsToPixels(units, template_width, template_height);
    placement.window = QSize(window.width() + shift(template_width), window.height());
    return placement;
}

}  // namespace tellwick::ui
