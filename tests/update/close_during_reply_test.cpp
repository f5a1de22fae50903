// Close while the sender is on its way to answering the device's ReadyNotice: the answer is
// cut short by the close, and the notice must then move nothing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "core/clock.h"
#include "devsim/pty_device.h"
#include "engine/tellwick_engine.h"
#include "protocol/commands.h"
#include "protocol/frame.h"
#include "support/frames.h"
#include "support/recording_bridge.h"
#include "support/wait_for.h"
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
    TellwickEngine engine(bridge, clock);
    char path[] = "/tmp/tellwick_close_reply_XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    std::ofstream(path, std::ios::binary).write("firmware", 8);
    ASSERT_TRUE(engine.loader().LoadFromPath(path));
    std::remove(path);
    engine.OpenPort();
    ASSERT_TRUE(engine.link().IsOpen());
    engine.StartUpdate();
    // The device's side by hand, each reply in its turn, up to the wait for the ReadyNotice.
    const std::pair<std::vector<std::uint8_t>, UpdatePhase> road[] = {
        {StandardFrame(command::kStatusReply, {subcode::kReset}), UpdatePhase::Connecting},
        {StandardFrame(command::kStatusReply, {subcode::kSelectTarget}), UpdatePhase::Erase},
        {StandardFrame(command::kStatusReply, {subcode::kErase}), UpdatePhase::EraseDone},
    };
    for (const auto& [reply, next] : road) {
        device.SendRaw(reply);
        ASSERT_TRUE(WaitFor([&] { return engine.update().phase() == next; }, 10s));
    }
    device.ClearHostFrames();
    clock.HoldWritePauses();
    const int pauses = clock.write_pauses();
    device.SendRaw(StandardFrame(command::kReadyNotice, {0x00}));
    // The sender has waited out the 500 ms and is in the EraseDoneAck's pause.
    ASSERT_TRUE(clock.WaitForWritePauses(pauses + 1, 10s));
    ASSERT_TRUE(engine.ClosePort());

    EXPECT_EQ(engine.update().phase(), UpdatePhase::EraseDone);
    EXPECT_FALSE(engine.update().running());
    // An erase request the sender had begun before the erase answer may still land after it;
    // nothing else may: no EraseDoneAck, nothing that the notice brought about.
    for (const auto& frame : device.HostFrames()) {
        ASSERT_GE(frame.size(), 3u);
        EXPECT_EQ(frame[2], command::kEraseRequest) << "a frame after the ReadyNotice";
    }
}

}  // namespace
}  // namespace tellwick::testing
