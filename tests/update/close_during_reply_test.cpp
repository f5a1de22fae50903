// Close while a reply handler is on its way to answering the device: the answer is cut short
// by the close, and the reply must then move nothing.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "core/clock.h"
#include "devsim/pty_device.h"
#include "engine/tellwick_engine.h"
#include "protocol/commands.h"
#include "protocol/frame.h"
#include "support/recording_bridge.h"

namespace tellwick::testing {
namespace {

using namespace std::chrono_literals;

// A sped-up clock that holds the pause before a write (10 ms) until the pausing thread is
// asked to stop, so that a Close lands inside it every run.
class WriteHoldingClock final : public Clock {
public:
    explicit WriteHoldingClock(double speedup) : scaled_(speedup) {}

    TimePoint Now() const override { return scaled_.Now(); }
    Duration ToRealTime(Duration d) const override { return scaled_.ToRealTime(d); }
    bool Pause(Duration d, std::stop_token stop) const override {
        if (d != 10ms)
            return scaled_.Pause(d, stop);
        std::unique_lock lock(mutex_);
        held_ = true;
        changed_.notify_all();
        // Bounded, so that a stop that never comes fails the test instead of hanging it.
        changed_.wait_for(lock, stop, 10s, [] { return false; });
        return !stop.stop_requested();
    }

    bool WaitUntilHeld(std::chrono::milliseconds timeout) const {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return held_; });
    }

private:
    ScaledClock scaled_;
    mutable std::mutex mutex_;
    mutable std::condition_variable_any changed_;
    mutable bool held_ = false;
};

std::vector<std::uint8_t> Reply(std::uint8_t command, std::vector<std::uint8_t> payload) {
    std::vector<std::uint8_t> out(payload.size() + 8);
    out.resize(BuildStandardFrame(command, payload, out));
    return out;
}

TEST(CloseDuringReply, ReadyNoticeWhoseAnswerTheCloseCutsShortLeavesThePhase) {
    devsim::DeviceOptions options;
    options.silent = true;
    devsim::PtyDevice device(options);
    RecordingBridge bridge;
    bridge.port_text = device.path();
    WriteHoldingClock clock(20);
    TellwickEngine engine(bridge, clock);
    engine.OpenPort();
    ASSERT_TRUE(engine.link().IsOpen());

    device.SendRaw(Reply(command::kReadyNotice, {0x00}));
    // The receive thread has waited out the 500 ms and is in the EraseDoneAck's pause.
    ASSERT_TRUE(clock.WaitUntilHeld(10s));
    ASSERT_TRUE(engine.ClosePort());

    EXPECT_EQ(engine.update().phase(), UpdatePhase::Reset);
    EXPECT_TRUE(device.HostFrames().empty());
}

}  // namespace
}  // namespace tellwick::testing
