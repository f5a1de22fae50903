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

TEST(UpdateSilenceNotice, NamesTheRepeatingPhaseAfterTenSecondsWithoutAnAnswer) {
    SteppedClock clock;
    UpdateSilenceNotice notice(clock);
    notice.Restart();
    clock.Advance(9999ms);
    EXPECT_EQ(notice.Text(UpdatePhase::Reset), std::nullopt);
    clock.Advance(1ms);
    EXPECT_EQ(notice.Text(UpdatePhase::Reset), "Reset: no answer from the device for 10 s");
    // The reset answered: Connecting gets ten seconds of its own.
    notice.OnAnswer();
    clock.Advance(9s);
    EXPECT_EQ(notice.Text(UpdatePhase::Connecting), std::nullopt);
    clock.Advance(1s);
    EXPECT_EQ(notice.Text(UpdatePhase::Connecting),
              "Connecting: no answer from the device for 10 s");
    // The later phases wait on the device's own work, or have a watch of their own.
    for (const UpdatePhase phase :
         {UpdatePhase::Erase, UpdatePhase::EraseDone, UpdatePhase::StartProgram,
          UpdatePhase::Programming, UpdatePhase::Done}) {
        EXPECT_EQ(notice.Text(phase), std::nullopt) << static_cast<int>(phase);
    }
    // A new update starts its count afresh.
    notice.Restart();
    EXPECT_EQ(notice.Text(UpdatePhase::Reset), std::nullopt);
}

TEST(UpdateSilenceNotice, OwnFramesComingBackAreNamedAtOnce) {
    SteppedClock clock;
    UpdateSilenceNotice notice(clock);
    notice.Restart();
    notice.OnOwnFrame();
    EXPECT_EQ(notice.Text(UpdatePhase::Reset), std::string(kLineEchoStatusText));
    notice.Restart();
    EXPECT_EQ(notice.Text(UpdatePhase::Reset), std::nullopt);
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
