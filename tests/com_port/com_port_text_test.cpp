// How a COM port text becomes a number and a device path, and which device names are ports.
#include <gtest/gtest.h>

#include <optional>
#include <utility>

#include "serial/com_port_text.h"
#include "serial/port_enumeration.h"

namespace tellwick {
namespace {

struct TextCase {
    const char* text;
    std::int32_t number;
    const char* path;
};

class ComPortText : public ::testing::TestWithParam<TextCase> {};

TEST_P(ComPortText, GivesNumberAndPath) {
    const auto& c = GetParam();
    EXPECT_EQ(ComPortNumber(c.text), c.number) << c.text;
    EXPECT_EQ(ComDevicePath(c.text), c.path) << c.text;
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ComPortText,
    ::testing::Values(TextCase{"COM9", 9, "COM9"},                  // opened unchanged
                      TextCase{"COM1", 1, "COM1"},                  //
                      TextCase{"COM10", 10, "\\\\.\\COM10"},        // device namespace
                      TextCase{"com12", 12, "\\\\.\\com12"},        // any letter case
                      TextCase{"COM3X", 3, "COM3X"},                // digits up to a non-digit
                      TextCase{"COMX", 0, "COMX"},                  // no digits
                      TextCase{"COM", 0, "COM"},                    // nothing after the prefix
                      TextCase{"CO", 0, "CO"},                      // shorter than the prefix
                      TextCase{"COM 11", 11, "\\\\.\\COM 11"},      // blanks before the digits
                      TextCase{"COM+12", 12, "\\\\.\\COM+12"},      // a sign
                      TextCase{"COM-12", -12, "COM-12"},            //
                      TextCase{"ABC12", 12, "\\\\.\\ABC12"},        // no device name: fails later
                      TextCase{"\\\\.\\COM12", 0, "\\\\.\\COM12"},  // already in the namespace
                      TextCase{" COM10\n", 0, "\\\\.\\COM10"},      // the path drops blanks
                      TextCase{"COM99999999999", 2147483647, "\\\\.\\COM99999999999"},
                      TextCase{"", 0, ""}, TextCase{"   ", 0, ""}));

// Messages name the port as it was typed, never by the device path that opens it.
TEST(ComPortName, IsTheTypedTextWithoutBlanks) {
    EXPECT_EQ(ComPortName("COM13"), "COM13");
    EXPECT_EQ(ComPortName(" com13\n"), "com13");
    EXPECT_EQ(ComPortName("COM7"), "COM7");
    EXPECT_EQ(ComPortName("\\\\.\\COM12"), "\\\\.\\COM12");
    EXPECT_EQ(ComPortName("  "), "");
}

// The name that asks the system whether the port is there has no "\\.\" in front.
TEST(ComDosName, IsTheNameWithoutBlanksOrTheDeviceNamespace) {
    const std::pair<const char*, const char*> cases[] = {
        {"COM13", "COM13"},        {"\\\\.\\COM13", "COM13"}, {" com3 \n", "com3"},
        {"  \\\\.\\COM1", "COM1"}, {"\\\\.\\", ""},           {"", ""}};
    for (const auto& [text, name] : cases) EXPECT_EQ(ComDosName(text), name) << text;
}

// A port named twice is one port, however it is spelled.
TEST(PortIdentity, IsOneForEverySpellingOfAPort) {
#ifdef _WIN32
    EXPECT_EQ(PortIdentity("com3"), "COM3");
    EXPECT_EQ(PortIdentity("\\\\.\\COM3"), "COM3");
    EXPECT_EQ(PortIdentity(" COM13 "), "COM13");
#else
    EXPECT_EQ(PortIdentity("ttyUSB0"), "/dev/ttyUSB0");
    EXPECT_EQ(PortIdentity(" /dev/ttyUSB0\n"), "/dev/ttyUSB0");
#endif
    EXPECT_NE(PortIdentity("COM3"), PortIdentity("COM13"));
}

struct NameCase {
    const char* name;
    std::optional<std::int32_t> number;
};

class ComDeviceName : public ::testing::TestWithParam<NameCase> {};

TEST_P(ComDeviceName, IsAPortWithItsNumber) {
    EXPECT_EQ(ComNumberOfDeviceName(GetParam().name), GetParam().number) << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(
    Names, ComDeviceName,
    ::testing::Values(NameCase{"COM1", 1}, NameCase{"com7", 7}, NameCase{"COM10", 10},
                      NameCase{"COM", std::nullopt},  // three characters: skipped
                      NameCase{"COMX", 0},            // listed as 0, which names no port
                      NameCase{"COM3X", 3}, NameCase{"CoM255", 255}, NameCase{"LPT1", std::nullopt},
                      NameCase{"C:", std::nullopt}, NameCase{"", std::nullopt}));

}  // namespace
}  // namespace tellwick
