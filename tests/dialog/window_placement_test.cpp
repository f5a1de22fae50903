#include "dialog/window_placement.h"

#include <gtest/gtest.h>

namespace tellwick::dialog {
namespace {

struct PlaceCase {
    const char* what;
    int width;
    int height;
    ScreenRect area;
    int x;
    int y;
};

TEST(CentredPlace, CentresAndKeepsTheTitleBarOnTheScreen) {
    const PlaceCase cases[] = {
        {"fits: centred", 400, 500, {0, 0, 1024, 768}, 312, 134},
        {"fits beside a panel at the top", 400, 500, {0, 30, 1024, 738}, 312, 149},
        // Scale factor 2 on a 900-pixel screen: as tall as the screen, top edge kept.
        {"exactly as tall", 800, 900, {0, 0, 1440, 900}, 320, 0},
        {"taller than the area", 800, 960, {0, 24, 1440, 876}, 320, 24},
        {"wider than the area", 1600, 400, {0, 0, 1440, 900}, 0, 250},
        {"second monitor to the right", 400, 300, {1920, 0, 1280, 1024}, 2360, 362},
    };
    for (const PlaceCase& c : cases) {
        const ScreenPoint p = CentredPlace(c.width, c.height, c.area);
        EXPECT_EQ(p.x, c.x) << c.what;
        EXPECT_EQ(p.y, c.y) << c.what;
    }
}

}  // namespace
}  // namespace tellwick::dialog
