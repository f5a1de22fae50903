#include "dialog/port_combo_merge.h"

#include <gtest/gtest.h>

namespace tellwick::dialog {
namespace {

const PortInfo kUsb0{"/dev/ttyUSB0", "FTDI FT232R USB UART (A1)"};
const PortInfo kUsb0Other{"/dev/ttyUSB0", "FTDI FT232R USB UART (B7)"};
const PortInfo kUsb1{"/dev/ttyUSB1", "Silicon Labs CP2102 (0001)"};
const PortInfo kAcm0{"/dev/ttyACM0", ""};
const PortInfo kNoPath{"", "no device"};

struct MergeCase {
    const char* what;
    PortComboState now;
    std::vector<PortInfo> found;
    std::vector<std::string> remove;
    std::vector<std::string> add;  // paths
    std::optional<std::string> select;
    std::string edit_text;
};

TEST(MergePortList, KeepsWhatTheUserTypedOrChose) {
    const MergeCase cases[] = {
        {"nothing changed",
         {{kUsb0, kUsb1}, "/dev/ttyUSB0", "/dev/ttyUSB0"},
         {kUsb1, kUsb0},
         {},
         {},
         "/dev/ttyUSB0",
         "/dev/ttyUSB0"},
        {"a port added",
         {{kUsb0}, "/dev/ttyUSB0", "/dev/ttyUSB0"},
         {kAcm0, kUsb0},
         {},
         {"/dev/ttyACM0"},
         "/dev/ttyUSB0",
         "/dev/ttyUSB0"},
        {"a port that was not selected removed",
         {{kUsb0, kUsb1}, "/dev/ttyUSB0", "/dev/ttyUSB0"},
         {kUsb0},
         {"/dev/ttyUSB1"},
         {},
         "/dev/ttyUSB0",
         "/dev/ttyUSB0"},
        {"typed text kept while ports come and go",
         {{kUsb0, kUsb1}, "/dev/ttyUSB0", "/tmp/ttyTW"},
         {kUsb0, kAcm0},
         {"/dev/ttyUSB1"},
         {"/dev/ttyACM0"},
         "/dev/ttyUSB0",
         "/tmp/ttyTW"},
        {"the selected port removed: its text stays, nothing selected",
         {{kUsb0, kUsb1}, "/dev/ttyUSB1", "/dev/ttyUSB1"},
         {kUsb0},
         {"/dev/ttyUSB1"},
         {},
         std::nullopt,
         "/dev/ttyUSB1"},
        {"the first port into an empty list is not chosen for the user",
         {{}, std::nullopt, ""},
         {kUsb0},
         {},
         {"/dev/ttyUSB0"},
         std::nullopt,
         ""},
        {"every port gone, a typed text kept",
         {{kUsb0, kUsb1}, std::nullopt, "ttyS4"},
         {},
         {"/dev/ttyUSB0", "/dev/ttyUSB1"},
         {},
         std::nullopt,
         "ttyS4"},
        {"another adapter on the selected name: listed anew, still selected",
         {{kUsb0}, "/dev/ttyUSB0", "/dev/ttyUSB0"},
         {kUsb0Other},
         {"/dev/ttyUSB0"},
         {"/dev/ttyUSB0"},
         "/dev/ttyUSB0",
         "/dev/ttyUSB0"},
        {"an entry without a path is no port",
         {{kUsb0}, "/dev/ttyUSB0", "/dev/ttyUSB0"},
         {kUsb0, kNoPath},
         {},
         {},
         "/dev/ttyUSB0",
         "/dev/ttyUSB0"},
    };
    for (const MergeCase& c : cases) {
        const PortComboUpdate update = MergePortList(c.now, c.found);
        std::vector<std::string> added;
        for (const PortInfo& port : update.add) added.push_back(port.path);
        EXPECT_EQ(update.remove, c.remove) << c.what;
        EXPECT_EQ(added, c.add) << c.what;
        EXPECT_EQ(update.select, c.select) << c.what;
        EXPECT_EQ(update.edit_text, c.edit_text) << c.what;
        EXPECT_EQ(update.empty(), c.remove.empty() && c.add.empty()) << c.what;
    }
}

TEST(MergePortList, AddsAReplacedAdapterWithItsNewDescription) {
    const PortComboUpdate update = MergePortList({{kUsb0}, std::nullopt, ""}, {kUsb0Other});
    ASSERT_EQ(update.add.size(), 1u);
    EXPECT_EQ(update.add[0].description, "FTDI FT232R USB UART (B7)");
}

}  // namespace
}  // namespace tellwick::dialog
