/*
 * Checks ServiceCommands against a RecordingBridge, which records every window call, and a
 * CapturingTransmitter, which records each frame and how many bridge calls came before it. The
 * request tests check the frame bytes and where the send and the error clearing fall among the
 * window effects. The calibration tests run typed texts through SendCalibration: accepted texts
 * must yield one exact frame, refused ones one warning and no frame. The reply tests feed raw
 * payloads to the handlers and compare the text shown. Each test gets a fresh fixture, so the
 * recorded calls start empty.
 */
#include "service/service_commands.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/window_bridge.h"
#include "service/capturing_transmitter.h"
#include "support/hex.h"
#include "support/recording_bridge.h"

namespace tellwick {
namespace {

using testing::CapturingTransmitter;
using testing::FromHex;
using testing::RecordingBridge;

// ShowMessage's recorded value is an integer, so the expected icon is compared in that form.
constexpr int kWarningIcon = static_cast<int>(MessageIcon::WarningIcon);

// Members are built in declaration order, so bridge_ must come before port_ and service_, which
// both hold references to it.
class ServiceCommandsTest : public ::testing::Test {
protected:
    RecordingBridge bridge_;
    CapturingTransmitter port_{bridge_};
    ServiceCommands service_{bridge_, port_};
};

// A clear_after of 0 means ClearLineErrors ran before any bridge call. A transmit_after of 1 means
// exactly one bridge call, the status text, came before the send.
TEST_F(ServiceCommandsTest, VersionRequestClearsErrorsThenSetsStatusThenSendsTheFrame) {
    service_.RequestVersion();

    EXPECT_EQ(port_.frames(), std::vector<std::string>{"AA BB 88 01 00 98"});
    EXPECT_EQ(bridge_.texts("SetStatusText"), std::vector<std::string>{"Get version"});
    EXPECT_EQ(port_.clear_after(), std::vector<std::size_t>{0}) << "before any window effect";
    EXPECT_EQ(port_.transmit_after(), std::vector<std::size_t>{1}) << "after the status text";
}

// Here the one bridge call before the send is the emptying of the temperature text. No status is
// set and the line errors are not cleared.
TEST_F(ServiceCommandsTest, TemperatureRequestEmptiesTheDisplayFirstAndSetsNoStatus) {
    service_.RequestTemperature();

    EXPECT_EQ(port_.frames(), std::vector<std::string>{"AA BB DD 01 1E D3"});
    EXPECT_EQ(bridge_.texts("SetTemperatureText"), std::vector<std::string>{""});
    EXPECT_EQ(port_.transmit_after(), std::vector<std::size_t>{1});
    EXPECT_TRUE(bridge_.calls("SetStatusText").empty());
    EXPECT_TRUE(port_.clear_after().empty());
}

// In "25.5" → "AA BB CC 04 41 CC 00 00 54", the four bytes after 04 are 25.5f's bits 0x41CC0000,
// most significant byte first.
struct CalibrationCase {
    const char* text;
    const char* frame;  // hex of the CalibrateRequest
};

// GoogleTest finds this overload to print the parameter, so a failing case is named by its text
// rather than its raw bytes.
void PrintTo(const CalibrationCase& c, std::ostream* os) {
    *os << '"' << c.text << '"';
}

class CalibrationSent : public ServiceCommandsTest,
                        public ::testing::WithParamInterface<CalibrationCase> {};

// The calibration text must be read exactly once, with the status set once and no message box.
TEST_P(CalibrationSent, SendsTheValueAsABigEndianFloat) {
    bridge_.calibration_text = GetParam().text;
    service_.SendCalibration();

    EXPECT_EQ(port_.frames(), std::vector<std::string>{GetParam().frame});
    EXPECT_EQ(bridge_.texts("SetStatusText"), std::vector<std::string>{"Caribrate temperature"});
    EXPECT_EQ(bridge_.calls("GetCalibrationText").size(), 1u);
    EXPECT_TRUE(bridge_.calls("ShowMessage").empty());
}

// "0e-999" is exactly zero and is accepted, unlike "1e-50" below. "-0" keeps its sign bit (80 00
// 00 00), and "1e-40" becomes the subnormal 0x000116C2.
INSTANTIATE_TEST_SUITE_P(
    Texts, CalibrationSent,
    ::testing::Values(
        // The worked examples.
        CalibrationCase{"25.5", "AA BB CC 04 41 CC 00 00 54"},
        CalibrationCase{"-10", "AA BB CC 04 C1 20 00 00 38"},
        CalibrationCase{"36.55", "AA BB CC 04 42 12 33 33 89"},
        // White space around the number and a sign are read.
        CalibrationCase{" \t+25.5", "AA BB CC 04 41 CC 00 00 54"},
        CalibrationCase{" 25.5 ", "AA BB CC 04 41 CC 00 00 54"},
        CalibrationCase{".5", "AA BB CC 04 3F 00 00 00 E6"},
        CalibrationCase{"5.", "AA BB CC 04 40 A0 00 00 39"},
        CalibrationCase{"1e1", "AA BB CC 04 41 20 00 00 B8"},
        CalibrationCase{"0", "AA BB CC 04 00 00 00 00 D9"},
        CalibrationCase{"-0", "AA BB CC 04 80 00 00 00 59"},
        CalibrationCase{"0e-999", "AA BB CC 04 00 00 00 00 D9"},
        // The largest float still fits, and so does a value that stays subnormal.
        CalibrationCase{"3.4028235e38", "AA BB CC 04 7F 7F FF FF D9"},
        CalibrationCase{"1e-40", "AA BB CC 04 00 01 16 C2 0C"}));

// warning is the exact ShowMessage text the refused text must produce.
struct RefusedCase {
    const char* text;
    std::string_view warning;
};

void PrintTo(const RefusedCase& c, std::ostream* os) {
    *os << '"' << c.text << '"';
}

class CalibrationRefused : public ServiceCommandsTest,
                           public ::testing::WithParamInterface<RefusedCase> {};

// A refused text yields exactly one message, with the warning icon, and no frame at all.
TEST_P(CalibrationRefused, WarnsAndSendsNothing) {
    bridge_.calibration_text = GetParam().text;
    service_.SendCalibration();

    EXPECT_TRUE(port_.frames().empty());
    const auto messages = bridge_.calls("ShowMessage");
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, GetParam().warning);
    EXPECT_EQ(messages[0].value, kWarningIcon);
    // The status text names the action before the text is read, as for any calibration.
    EXPECT_EQ(bridge_.texts("SetStatusText"), std::vector<std::string>{"Caribrate temperature"});
}

// These short names keep the table below readable; both point at the service's own texts.
constexpr std::string_view kNaN = kCalibrationRefusedText;
constexpr std::string_view kRange = kCalibrationOutOfRangeText;

// NotANumber covers empty or sign-only text, inf and nan words, trailing characters, hex, and
// decimal commas. OutOfRange covers a non-zero number that becomes 0 or infinity as a float;
// "3.4028236e38" already lies past the largest float, 3.4028235e38.
INSTANTIATE_TEST_SUITE_P(
    Texts, CalibrationRefused,
    ::testing::Values(
        RefusedCase{"", kNaN}, RefusedCase{" ", kNaN}, RefusedCase{"abc", kNaN},
        RefusedCase{"-", kNaN}, RefusedCase{"+", kNaN}, RefusedCase{".", kNaN},
        RefusedCase{"-.", kNaN}, RefusedCase{"+.e5", kNaN}, RefusedCase{"e5", kNaN},
        RefusedCase{"--1", kNaN}, RefusedCase{"inf", kNaN}, RefusedCase{"-infinity", kNaN},
        RefusedCase{"nan", kNaN}, RefusedCase{"NAN(1)", kNaN},
        // The whole text must be the number: nothing after it but white space.
        RefusedCase{"25.5abc", kNaN}, RefusedCase{"12.5 degrees", kNaN},
        RefusedCase{"1E+1xyz", kNaN}, RefusedCase{"1e", kNaN}, RefusedCase{"1e+", kNaN},
        RefusedCase{"0x1A", kNaN}, RefusedCase{"25 5", kNaN},
        // A decimal comma: 25 would be the wrong value.
        RefusedCase{"25,5", kNaN}, RefusedCase{"-3,25", kNaN}, RefusedCase{"25,", kNaN},
        RefusedCase{"1e1,5", kNaN},
        // Not zero, yet 0 or infinite as a float.
        RefusedCase{"1e39", kRange}, RefusedCase{"1e40", kRange}, RefusedCase{"-1e40", kRange},
        RefusedCase{"3.4028236e38", kRange}, RefusedCase{"1e999999999999", kRange},
        RefusedCase{"1e-50", kRange}, RefusedCase{"-1e-999999999999", kRange},
        RefusedCase{"0.0000000000000000000000000000000000000000000000000001", kRange}));

// This calls the parser directly. A NaN or range refusal shows in refusal, and -0 is accepted with
// its sign bit kept.
TEST(ParseCalibrationText, ReadsWhatTheUserTyped) {
    EXPECT_EQ(ParseCalibrationText("36.55").value, 36.55f);
    EXPECT_EQ(ParseCalibrationText("  -7.25e-1 ").value, -0.725f);
    EXPECT_TRUE(ParseCalibrationText(" 25.5 ").accepted());
    EXPECT_EQ(ParseCalibrationText("abc").refusal, CalibrationRefusal::NotANumber);
    EXPECT_EQ(ParseCalibrationText("25.5abc").refusal, CalibrationRefusal::NotANumber);
    EXPECT_EQ(ParseCalibrationText("1e40").refusal, CalibrationRefusal::OutOfRange);
    EXPECT_EQ(ParseCalibrationText("1e-50").refusal, CalibrationRefusal::OutOfRange);
    const CalibrationReading negative_zero = ParseCalibrationText("-0");
    EXPECT_TRUE(negative_zero.accepted());
    EXPECT_TRUE(std::signbit(negative_zero.value));
}

struct TemperatureCase {
    const char* payload;
    const char* display;
};

void PrintTo(const TemperatureCase& c, std::ostream* os) {
    *os << c.payload;
}

// The expected display is checked twice: against the table, and against the C library's own "%.1f"
// output for the same float.
class TemperatureShown : public ServiceCommandsTest,
                         public ::testing::WithParamInterface<TemperatureCase> {};

TEST_P(TemperatureShown, AsTheCLibraryPrintsItWithOneDecimal) {
    const auto payload = FromHex(GetParam().payload);
    service_.HandleTemperatureReply(payload);

    EXPECT_EQ(bridge_.texts("SetTemperatureText"), std::vector<std::string>{GetParam().display});
    // The C library under its own "C" locale prints the same.
    float value;
    // The first four payload bytes, most significant first, give the float's bits. For example, 41
    // CC 00 00 gives 0x41CC0000, which is 25.5. memcpy copies those bits into a float without
    // breaking aliasing rules.
    const std::uint32_t bits = std::uint32_t{payload[0]} << 24 | std::uint32_t{payload[1]} << 16 |
                               std::uint32_t{payload[2]} << 8 | payload[3];
    std::memcpy(&value, &bits, sizeof value);
#ifndef __GLIBC__
    if (std::isnan(value))
        return;  // not every C library prints the sign of a NaN
#endif
    char printed[64];
    std::snprintf(printed, sizeof printed, "%.1f", static_cast<double>(value));
    EXPECT_EQ(FormatTemperature(value), printed);
}

// 42 12 33 33 is the float nearest 36.55, just below it, so one decimal shows 36.5. The largest
// float prints all its integer digits, and NaN payloads show "nan" or "-nan" by their sign bit.
INSTANTIATE_TEST_SUITE_P(
    Payloads, TemperatureShown,
    ::testing::Values(TemperatureCase{"41 CC 00 00", "25.5"},
                      TemperatureCase{"C1 20 00 00", "-10.0"},
                      TemperatureCase{"42 12 33 33", "36.5"},        // just below 36.55
                      TemperatureCase{"41 CC 00 00 FF EE", "25.5"},  // later bytes ignored
                      TemperatureCase{"00 00 00 00", "0.0"}, TemperatureCase{"80 00 00 00", "-0.0"},
                      TemperatureCase{"BD 4C CC CD", "-0.1"}, TemperatureCase{"3D 4C CC CD", "0.1"},
                      TemperatureCase{"7F 7F FF FF", "340282346638528859811704183484516925440.0"},
                      TemperatureCase{"7F C0 00 00", "nan"}, TemperatureCase{"FF C0 00 00", "-nan"},
                      TemperatureCase{"7F 80 00 01", "nan"},  // signalling NaN
                      TemperatureCase{"7F 80 00 00", "inf"},
                      TemperatureCase{"FF 80 00 00", "-inf"}));

struct VersionCase {
    const char* payload;
    const char* text;
};

void PrintTo(const VersionCase& c, std::ostream* os) {
    *os << c.payload;
}

// The leading 88 is skipped, and the next three bytes are shown in decimal, joined by dots.
class VersionShown : public ServiceCommandsTest,
                     public ::testing::WithParamInterface<VersionCase> {};

TEST_P(VersionShown, AsThreeDecimalNumbers) {
    service_.HandleVersionReply(FromHex(GetParam().payload));
    EXPECT_EQ(bridge_.texts("SetVersionText"), std::vector<std::string>{GetParam().text});
}

// For example, 88 09 63 64 01 02 gives 9.99.100: 0x63 is 99, 0x64 is 100, and the trailing 01 02
// are ignored.
INSTANTIATE_TEST_SUITE_P(Payloads, VersionShown,
                         ::testing::Values(VersionCase{"88 01 02 0A", "1.2.10"},
                                           VersionCase{"88 00 00 00", "0.0.0"},
                                           VersionCase{"88 FF FF FF", "255.255.255"},
                                           VersionCase{"88 09 63 64 01 02", "9.99.100"}));

// The done message uses the warning icon like the refusals, and handling the reply sends nothing
// back.
TEST_F(ServiceCommandsTest, CalibrationDoneShowsItsMessage) {
    service_.HandleCalibrationDone();

    const auto messages = bridge_.calls("ShowMessage");
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, "Caribration Done");
    EXPECT_EQ(messages[0].value, kWarningIcon);
    EXPECT_TRUE(port_.frames().empty());
}

}  // namespace
}  // namespace tellwick
