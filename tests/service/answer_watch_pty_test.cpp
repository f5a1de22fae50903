// The wait on a service answer through the whole engine and a silent simulated device: the
// window's answer timer runs it, and its expiry names the silence only while the request is
// still the one awaited on an open port.
#include <gtest/gtest.h>

#include <functional>

#include "devsim/pty_device.h"
#include "engine/tellwick_engine.h"
#include "service/answer_faults.h"
#include "support/recording_bridge.h"

namespace tellwick::testing {
namespace {

TEST(ServiceAnswerWaitOverTheLine, TheExpirySpeaksOnlyForARequestStillAwaited) {
    const struct {
        const char* name;
        std::function<void(TellwickEngine&)> before_expiry;
        std::string status;  // the status bar after the expiry
    } cases[] = {
        {"still awaited", [](TellwickEngine&) {}, std::string(kNoAnswerText)},
        {"port closed", [](TellwickEngine& e) { EXPECT_FALSE(e.ClosePort().failure); },
         "Close Serial Port"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        devsim::DeviceOptions options;
        options.silent = true;
        devsim::PtyDevice device(options);
        RecordingBridge bridge;
        bridge.port_text = device.path();
        TellwickEngine engine(bridge);
        engine.OpenPort();
        ASSERT_TRUE(engine.link().IsOpen());
        engine.RequestVersion();
        ASSERT_EQ(bridge.calls("StartAnswerTimer").size(), 1u);
        EXPECT_EQ(bridge.calls("StartAnswerTimer")[0].value, 3000);
        c.before_expiry(engine);
        engine.OnAnswerTimer();  // as the window's timer does three seconds on
        EXPECT_EQ(bridge.status_text(), c.status);
        engine.Shutdown();
    }
}

// Get is offered with no port open: nothing is sent, so nothing is awaited, and the answer
// timer names no silence of a device that was never asked.
TEST(ServiceAnswerWaitOverTheLine, GetWithNoPortOpenAwaitsNothing) {
    RecordingBridge bridge;
    TellwickEngine engine(bridge);
    ASSERT_FALSE(engine.link().IsOpen());
    engine.RequestTemperature();
    EXPECT_TRUE(bridge.calls("StartAnswerTimer").empty());
    engine.OnAnswerTimer();  // as a timer left from an earlier request would
    EXPECT_NE(bridge.status_text(), kNoAnswerText);
    engine.Shutdown();
}

}  // namespace
}  // namespace tellwick::testing
