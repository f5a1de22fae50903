// Close while a reply handler is on its way to answering the device: the answer is cut short
// by the close, and the reply must then move nothing.
#include <gtest/gtest.h>

#include "core/clock.h"
#include "devsim/pty_device.h"
#include "engine/tellwick_engine.h"
#include "protocol/commands.h"
#include "protocol/frame.h"
#include "support/frames.h"
#include "support/recording_bridge.h"
#include "support/write_pause_clock.h"

namespace tellwick::testing {
namespace {

using namespace std::chrono_literals;

TEST(CloseDuringReply, ReadyNoticeWhoseAnswerTheCloseCutsShortLeavesThePhase) {
    devsim::DeviceOptions options;
    options.silent = true;
    devsim::PtyDevice device(options);
    RecordingBridge bridge;
    bridge.port_text = device.path();
    WritePauseClock clock(20);
    clock.HoldWritePauses();
    TellwickEngine engine(bridge, clock);
    engine.OpenPort();
    ASSERT_TRUE(engine.link().IsOpen());

    device.SendRaw(StandardFrame(command::kReadyNotice, {0x00}));
    // The receive thread has waited out the 500 ms and is in the EraseDoneAck's pause.
    ASSERT_TRUE(clock.WaitForWritePauses(1, 10s));
    ASSERT_TRUE(engine.ClosePort());

    EXPECT_EQ(engine.update().phase(), UpdatePhase::Reset);
    EXPECT_TRUE(device.HostFrames().empty());
}

}  // namespace
}  // namespace tellwick::testing
