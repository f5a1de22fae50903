#include "dialog/window_placement.h"

#include <algorithm>

namespace tellwick::dialog {
namespace {

int CentredStart(int size, int area_start, int area_size) {
    const int centred = area_start + (area_size - size) / 2;
    // The far edge gives way first: the title bar and the left border stay reachable.
    return std::max(area_start, std::min(centred, area_start + area_size - size));
}

}  // namespace

ScreenPoint CentredPlace(int frame_width, int frame_height, const ScreenRect& work_area) {
    return {CentredStart(frame_width, work_area.x, work_area.width),
            CentredStart(frame_height, work_area.y, work_area.height)};
}

}  // namespace tellwick::dialog
