// Where the main window goes on the screen: centred in the area that the desktop leaves free
// (without panels and task bars), and never with its title bar above that area's top edge,
// where it could no longer be moved, whatever the scale factor.
#pragma once

namespace tellwick::dialog {

struct ScreenRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

struct ScreenPoint {
    int x = 0;
    int y = 0;
};

// The top-left corner of a window of `frame_width` by `frame_height` (title bar and borders
// included) in `work_area`. A window larger than the area keeps its top-left corner, and with
// it the title bar, inside the area.
ScreenPoint CentredPlace(int frame_width, int frame_height, const ScreenRect& work_area);

}  // namespace tellwick::dialog
