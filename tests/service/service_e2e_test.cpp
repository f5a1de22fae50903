// The service functions over a real pseudo-terminal against the simulated device: the bytes
// on the line and the answers that reach the window.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "core/window_bridge.h"
#include "devsim/pty_device.h"
#include "engine/tellwick_engine.h"
#include "protocol/commands.h"
#include "protocol/frame.h"
#include "service/service_commands.h"
#include "support/frames.h"
#include "support/hex.h"
#include "support/recording_bridge.h"

namespace tellwick {
namespace {

using namespace std::chrono_literals;
using testing::FromHex;
using testing::Hex;
using testing::RecordingBridge;
using testing::StandardFrame;

// Shared bound for every wait on the device or the bridge in these tests.
constexpr auto kWait = 10s;  // generous: only a broken path takes this long

std::vector<std::string> HexFrames(const std::vector<std::vector<std::uint8_t>>& frames) {
    std::vector<std::string> out;
    for (const auto& f : frames) out.push_back(Hex(f));
    return out;
}

std::vector<std::uint8_t> TemperatureReply(const char* payload_hex) {
    return StandardFrame(command::kTemperatureReply, FromHex(payload_hex));
}

class ServiceOverTheLine : public ::testing::Test {
protected:
    // Starts a simulated device on a pseudo-terminal and points the bridge's port text at its
    // path, so that OpenPort opens that device.
    void Open(devsim::DeviceOptions options = {}) {
        device_ = std::make_unique<devsim::PtyDevice>(options);
        bridge_.port_text = device_->path();
        engine_ = std::make_unique<TellwickEngine>(bridge_);
        engine_->OpenPort();
        ASSERT_TRUE(engine_->link().IsOpen()) << "could not open " << device_->path();
        // Calls recorded while opening are dropped, so each test's expected texts start from its
        // own requests.
        bridge_.Clear();
    }

    bool WaitForTemperatureTexts(std::size_t count) {
        return bridge_.WaitFor(
            [&, seen = std::size_t{0}](const testing::BridgeCall& c) mutable {
                return c.op == "SetTemperatureText" && !c.text.empty() && ++seen >= count;
            },
            kWait);
    }

    // The engine is released first, so its receive thread stops before the device and bridge it
    // uses are destroyed.
    void TearDown() override { engine_.reset(); }

    RecordingBridge bridge_;
    std::unique_ptr<devsim::PtyDevice> device_;
    std::unique_ptr<TellwickEngine> engine_;
};

TEST_F(ServiceOverTheLine, TheThreeRequestsAreExactAndTheirAnswersAreShown) {
    devsim::DeviceOptions options;
    options.version = {1, 2, 10};
    options.temperature = 36.55f;
    Open(options);

    engine_->RequestVersion();
    // Each answer is awaited before the next request, so the bridge calls come in a fixed order.
    ASSERT_TRUE(bridge_.WaitFor([](const auto& c) { return c.op == "SetVersionText"; }, kWait));
    bridge_.calibration_text = "25.5";
    engine_->SendCalibration();
    ASSERT_TRUE(bridge_.WaitForMessages(1, kWait));
    engine_->RequestTemperature();
    ASSERT_TRUE(WaitForTemperatureTexts(1));

    // All three requests must reach the device before their bytes are compared.
    ASSERT_TRUE(device_->WaitForHostFrames(3, kWait));
    EXPECT_EQ(HexFrames(device_->HostFrames()),
              (std::vector<std::string>{"AA BB 88 01 00 98", "AA BB CC 04 41 CC 00 00 54",
                                        "AA BB DD 01 1E D3"}));
    // 25.5 is exactly representable as a float, so an exact comparison holds.
    EXPECT_EQ(device_->last_calibration(), 25.5f);
    EXPECT_EQ(device_->violations(), 0u);

    EXPECT_EQ(bridge_.texts("SetVersionText"), std::vector<std::string>{"1.2.10"});
    const auto message = bridge_.last("ShowMessage");
    EXPECT_EQ(message->text, "Caribration Done");
    EXPECT_EQ(message->value, static_cast<int>(MessageIcon::WarningIcon));
    // The message comes from the receive thread, not the thread that sent the request.
    EXPECT_NE(message->thread, std::this_thread::get_id()) << "shown by the receive thread";
    // The first empty text is the clear made by RequestTemperature. The float nearest 36.55 lies
    // just below it, so one decimal prints 36.5.
    EXPECT_EQ(bridge_.texts("SetTemperatureText"), (std::vector<std::string>{"", "36.5"}));
    // The temperature request sets no status text, so only two are expected.
    EXPECT_EQ(bridge_.texts("SetStatusText"),
              (std::vector<std::string>{"Get version", "Caribrate temperature"}));
}

struct VersionCase {
    std::array<std::uint8_t, 3> version;
    const char* text;
};

class VersionOverTheLine : public ServiceOverTheLine,
                           public ::testing::WithParamInterface<VersionCase> {};

TEST_P(VersionOverTheLine, ShowsTheDevicesNumbers) {
    devsim::DeviceOptions options;
    options.version = GetParam().version;
    Open(options);
    engine_->RequestVersion();
    ASSERT_TRUE(bridge_.WaitFor([](const auto& c) { return c.op == "SetVersionText"; }, kWait));
    EXPECT_EQ(bridge_.texts("SetVersionText"), std::vector<std::string>{GetParam().text});
}

// The smallest and largest byte values, each printed in decimal without padding.
INSTANTIATE_TEST_SUITE_P(Versions, VersionOverTheLine,
                         ::testing::Values(VersionCase{{0, 0, 0}, "0.0.0"},
                                           VersionCase{{255, 255, 255}, "255.255.255"}));

TEST_F(ServiceOverTheLine, RefusedCalibrationTextsPutNothingOnTheLine) {
    Open();
    // Seven texts, each refused, including text with trailing letters after a valid number.
    for (const char* text : {"", "abc", " ", "-", "+", ".", "25.5abc"}) {
        bridge_.calibration_text = text;
        engine_->SendCalibration();
    }
    // A request sent afterwards shows the line works and that nothing went before it.
    engine_->RequestTemperature();
    ASSERT_TRUE(device_->WaitForHostFrames(1, kWait));
    ASSERT_TRUE(WaitForTemperatureTexts(1));

    EXPECT_EQ(HexFrames(device_->HostFrames()), std::vector<std::string>{"AA BB DD 01 1E D3"});
    // The device never saw a calibration frame.
    EXPECT_EQ(device_->last_calibration(), std::nullopt);
    const auto messages = bridge_.texts("ShowMessage");
    // Each refusal shows the same message, once for each of the seven texts.
    EXPECT_EQ(messages, std::vector<std::string>(7, std::string(kCalibrationRefusedText)));
}

TEST_F(ServiceOverTheLine, TwoTemperatureRepliesInOneReadLeaveTheSecondText) {
    devsim::DeviceOptions options;
    // In silent mode the device does not answer on its own, so every reply comes from SendRaw.
    options.silent = true;  // the test speaks for the device
    Open(options);

    auto both = TemperatureReply("41 CC 00 00");
    const auto second = TemperatureReply("C1 20 00 00");
    both.insert(both.end(), second.begin(), second.end());
    // Both frames go out in a single write, so the receiver may have to split two frames from one
    // buffer; the texts are expected in frame order.
    device_->SendRaw(both);

    ASSERT_TRUE(WaitForTemperatureTexts(2));
    EXPECT_EQ(bridge_.texts("SetTemperatureText"), (std::vector<std::string>{"25.5", "-10.0"}));
}

TEST_F(ServiceOverTheLine, UnrequestedNanAndInfinityAreShownAsTheCLibraryPrintsThem) {
    devsim::DeviceOptions options;
    options.silent = true;
    Open(options);

    // Each wait follows its own send, so every text is counted before the next frame arrives.
    device_->SendRaw(TemperatureReply("7F C0 00 00"));
    ASSERT_TRUE(WaitForTemperatureTexts(1));
    device_->SendRaw(TemperatureReply("FF 80 00 00"));
    ASSERT_TRUE(WaitForTemperatureTexts(2));
    device_->SendRaw(TemperatureReply("7F 80 00 00"));
    ASSERT_TRUE(WaitForTemperatureTexts(3));
    EXPECT_EQ(bridge_.texts("SetTemperatureText"),
              (std::vector<std::string>{"nan", "-inf", "inf"}));
}

TEST_F(ServiceOverTheLine, GetWithoutAnOpenPortEmptiesTheDisplayAndSendsNothing) {
    // The port is never opened here, so the engine has no open link.
    device_ = std::make_unique<devsim::PtyDevice>();
    bridge_.port_text = device_->path();
    engine_ = std::make_unique<TellwickEngine>(bridge_);

    engine_->RequestTemperature();
    // The request still empties the display, and it shows no message.
    EXPECT_EQ(bridge_.texts("SetTemperatureText"), std::vector<std::string>{""});
    EXPECT_TRUE(bridge_.calls("ShowMessage").empty());

    // Once the port is open, the next request is the first frame the device sees.
    engine_->OpenPort();
    ASSERT_TRUE(engine_->link().IsOpen());
    engine_->RequestVersion();
    // A frame left from the requests before the open would be written before this one, and
    // the device reads in order: once it has this request, it would have the stray.
    ASSERT_TRUE(device_->WaitForHostFrames(1, kWait));
    // Only the version request is on the line, so nothing was queued from the temperature request
    // before the open.
    EXPECT_EQ(HexFrames(device_->HostFrames()), std::vector<std::string>{"AA BB 88 01 00 98"});
}

}  // namespace
}  // namespace tellwick
