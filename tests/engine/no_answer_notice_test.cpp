#include "engine/no_answer_notice.h"

#include <gtest/gtest.h>

#include <atomic>

#include "capturing_transmitter.h"
#include "service/answer_faults.h"
#include "service/service_commands.h"
#include "support/recording_bridge.h"

namespace tellwick {
namespace {

using namespace std::chrono_literals;
using testing::CapturingTransmitter;
using testing::RecordingBridge;

// Time that moves only when the test moves it; a pause ends at once, as if it had run out.
class SteppedClock final : public Clock {
public:
    TimePoint Now() const override { return TimePoint(Duration(now_.load())); }
    bool Pause(Duration, std::stop_token stop) const override { return !stop.stop_requested(); }
    Duration ToRealTime(Duration) const override { return Duration::zero(); }
    void Advance(Duration d) { now_ += d.count(); }

private:
    std::atomic<Duration::rep> now_{Duration(1h).count()};
};

// Each wait of an update, and the words shown once it has gone on for ten seconds.
TEST(UpdateSilenceNotice, NamesWhatEachWaitAwaitsAfterTenSeconds) {
    const std::pair<UpdateWait, std::optional<std::string>> table[] = {
        {UpdateWait::ResetAnswer, "Reset: no answer from the device for 10 s"},
        {UpdateWait::TargetAnswer, "Connecting: no answer from the device for 10 s"},
        {UpdateWait::EraseAnswer, "Erase: no answer to the erase request for 10 s"},
        {UpdateWait::ReadyNotice, "Erase done: no ReadyNotice from the device for 10 s"},
        {UpdateWait::HeaderAnswer, "Start to program: no answer to the program header for 10 s"},
        {UpdateWait::DoneNotice, "Waiting for the device to confirm: no DoneNotice for 10 s"},
        // Each block has its own watch; without a wait there is nothing to say.
        {UpdateWait::BlockAnswer, std::nullopt},
        {UpdateWait::None, std::nullopt},
    };
    for (const auto& [wait, text] : table) {
        SteppedClock clock;
        UpdateSilenceNotice notice(clock);
        notice.Restart();
        const UpdateEngine::Waiting waiting{wait, clock.Now()};
        clock.Advance(9999ms);
        EXPECT_EQ(notice.Text(waiting), std::nullopt) << static_cast<int>(wait);
        clock.Advance(1ms);
        EXPECT_EQ(notice.Text(waiting), text) << static_cast<int>(wait);
        // A later step of the update starts its count afresh.
        EXPECT_EQ(notice.Text({wait, clock.Now()}), std::nullopt) << static_cast<int>(wait);
    }
}

TEST(UpdateSilenceNotice, OwnFramesComingBackAreNamedAtOnceWhileConnecting) {
    SteppedClock clock;
    UpdateSilenceNotice notice(clock);
    notice.Restart();
    notice.OnOwnFrame();
    EXPECT_EQ(notice.Text({UpdateWait::ResetAnswer, clock.Now()}),
              std::string(kLineEchoStatusText));
    EXPECT_EQ(notice.Text({UpdateWait::TargetAnswer, clock.Now()}),
              std::string(kLineEchoStatusText));
    EXPECT_EQ(notice.Text({UpdateWait::EraseAnswer, clock.Now()}), std::nullopt);
    notice.Restart();
    EXPECT_EQ(notice.Text({UpdateWait::ResetAnswer, clock.Now()}), std::nullopt);
}

class ServiceAnswerWatchTest : public ::testing::Test {
protected:
    RecordingBridge bridge;
    CapturingTransmitter port{bridge};
    ServiceCommands service{bridge, port};
    SteppedClock clock;
};

bool SaidNoAnswer(const RecordingBridge& bridge) {
    const auto texts = bridge.texts("SetStatusText");
    return !texts.empty() && texts.back() == kNoAnswerText;
}

TEST_F(ServiceAnswerWatchTest, TheAnswerTimerRunsTheWaitAndItsExpirySaysNoAnswer) {
    ServiceAnswerWatch watch(bridge, service, RealClock());
    service.RequestVersion();
    watch.Watch();
    ASSERT_EQ(bridge.calls("StartAnswerTimer").size(), 1u);
    EXPECT_EQ(bridge.calls("StartAnswerTimer")[0].value, 3000);
    watch.OnTimer();
    EXPECT_TRUE(SaidNoAnswer(bridge));
}

TEST_F(ServiceAnswerWatchTest, TheWaitLastsThreeSecondsOfTheClockInRealTime) {
    ScaledClock fast(100.0);
    ServiceAnswerWatch watch(bridge, service, fast);
    service.RequestTemperature();
    watch.Watch();
    ASSERT_EQ(bridge.calls("StartAnswerTimer").size(), 1u);
    EXPECT_EQ(bridge.calls("StartAnswerTimer")[0].value, 30);
}

TEST_F(ServiceAnswerWatchTest, AnAnswerOrAFaultNamedInsteadSilencesTheWatch) {
    const std::uint8_t version[] = {0x88, 1, 2, 10};
    const std::uint8_t none[] = {0x88};
    const struct {
        const char* name;
        void (*request)(ServiceCommands&);
        void (*reply)(ServiceCommands&, std::span<const std::uint8_t>,
                      std::span<const std::uint8_t>);
    } cases[] = {
        {"version", [](ServiceCommands& s) { s.RequestVersion(); },
         [](ServiceCommands& s, auto v, auto) { s.HandleVersionReply(v); }},
        {"version of no number", [](ServiceCommands& s) { s.RequestVersion(); },
         [](ServiceCommands& s, auto, auto n) { s.HandleMisfitReply(n[0], n.size()); }},
        {"calibration", [](ServiceCommands& s) { s.SendCalibration(); },
         [](ServiceCommands& s, auto, auto) { s.HandleCalibrationDone(); }},
        {"calibration acknowledged as another", [](ServiceCommands& s) { s.SendCalibration(); },
         [](ServiceCommands& s, auto, auto) { s.HandleOtherStatus(0x22); }},
        {"own frame", [](ServiceCommands& s) { s.RequestTemperature(); },
         [](ServiceCommands& s, auto, auto) { s.HandleOwnFrame(); }},
    };
    bridge.calibration_text = "25";
    for (const auto& c : cases) {
        ServiceAnswerWatch watch(bridge, service, clock);
        c.request(service);
        watch.Watch();
        c.reply(service, std::span<const std::uint8_t>(version),
                std::span<const std::uint8_t>(none));
        watch.OnTimer();
        EXPECT_FALSE(SaidNoAnswer(bridge)) << c.name;
        EXPECT_EQ(service.awaited(), AwaitedAnswer::None) << c.name;
    }
}

TEST_F(ServiceAnswerWatchTest, TheExpiryJudgesTheLatestRequest) {
    const std::uint8_t temperature[] = {0x41, 0xCC, 0x00, 0x00};  // 25.5
    ServiceAnswerWatch watch(bridge, service, clock);
    service.RequestVersion();  // never answered
    watch.Watch();
    service.RequestTemperature();
    watch.Watch();
    EXPECT_EQ(bridge.calls("StartAnswerTimer").size(), 2u) << "each request waits afresh";
    service.HandleTemperatureReply(temperature);
    watch.OnTimer();
    EXPECT_FALSE(SaidNoAnswer(bridge));
}

// A request made before the answer to another: that answer ends its own wait only, and the
// later request's expiry still says that no answer came.
TEST_F(ServiceAnswerWatchTest, AnAnswerEndsItsOwnWaitOnly) {
    const std::uint8_t version[] = {0x88, 1, 2, 10};
    const std::uint8_t temperature[] = {0x41, 0xCC, 0x00, 0x00};
    const struct {
        const char* name;
        void (*first)(ServiceCommands&);
        void (*second)(ServiceCommands&);
        void (*first_answer)(ServiceCommands&, std::span<const std::uint8_t>,
                             std::span<const std::uint8_t>);
        AwaitedAnswer still_awaited;
    } cases[] = {
        {"Version, then Get", [](ServiceCommands& s) { s.RequestVersion(); },
         [](ServiceCommands& s) { s.RequestTemperature(); },
         [](ServiceCommands& s, auto v, auto) { s.HandleVersionReply(v); },
         AwaitedAnswer::Temperature},
        {"Get, then Version", [](ServiceCommands& s) { s.RequestTemperature(); },
         [](ServiceCommands& s) { s.RequestVersion(); },
         [](ServiceCommands& s, auto, auto t) { s.HandleTemperatureReply(t); },
         AwaitedAnswer::Version},
        {"Caribrate, then Get", [](ServiceCommands& s) { s.SendCalibration(); },
         [](ServiceCommands& s) { s.RequestTemperature(); },
         [](ServiceCommands& s, auto, auto) { s.HandleCalibrationDone(); },
         AwaitedAnswer::Temperature},
    };
    bridge.calibration_text = "25";
    for (const auto& c : cases) {
        bridge.Clear();
        ServiceAnswerWatch watch(bridge, service, clock);
        c.first(service);
        watch.Watch();
        c.second(service);
        watch.Watch();
        c.first_answer(service, std::span<const std::uint8_t>(version),
                       std::span<const std::uint8_t>(temperature));
        EXPECT_EQ(service.awaited(), c.still_awaited) << c.name;
        watch.OnTimer();
        EXPECT_TRUE(SaidNoAnswer(bridge)) << c.name;
    }
}

TEST_F(ServiceAnswerWatchTest, AForgottenWatchSaysNothingAtItsExpiry) {
    ServiceAnswerWatch watch(bridge, service, clock);
    service.RequestVersion();
    watch.Watch();
    watch.Forget();  // the port was closed, or an update started
    watch.OnTimer();
    EXPECT_FALSE(SaidNoAnswer(bridge));
    EXPECT_EQ(bridge.texts("SetStatusText").back(), "Get version");
}

}  // namespace
}  // namespace tellwick
