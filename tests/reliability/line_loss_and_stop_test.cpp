// Updates that cannot complete: the line dropped in the middle, a device that never answers,
// and a Stop in the middle of the block transfer. Each must end at once, quietly, with the
// port usable again and no thread left behind.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "devsim/pty_device.h"
#include "protocol/commands.h"
#include "reliability_host.h"
#include "support/child_process.h"
#include "support/temp_image_file.h"
#include "support/test_image.h"
#include "support/thread_probe.h"
#include "update/firmware_image.h"
#include "update/update_engine.h"

namespace tellwick::testing {
namespace {

using namespace std::chrono_literals;

constexpr auto kThreadLimit = 5s;

std::size_t BlocksIn(const std::vector<std::vector<std::uint8_t>>& frames) {
    std::size_t n = 0;
    for (const auto& f : frames) {
        if (f.size() > 2 && f[2] == command::kProgramBlock)
            ++n;
    }
    return n;
}

// The number of host frames the device has read once a VersionRequest sent through `host` now
// has arrived: the line keeps their order, so everything written before it has arrived too.
// The request itself is not counted. Nothing when it does not arrive within 10 s.
std::optional<std::size_t> FramesBeforeAVersionRequest(const devsim::PtyDevice& device,
                                                       ReliabilityHost& host) {
    const std::size_t from = device.host_frame_count();
    host.engine.RequestVersion();
    std::optional<std::size_t> before;
    WaitFor(
        [&] {
            const auto frames = device.HostFrames();
            for (std::size_t i = from; i < frames.size(); ++i) {
                if (frames[i].size() > 2 && frames[i][2] == command::kVersionRequest)
                    return (before = i).has_value();
            }
            return false;
        },
        10s);
    return before;
}

TEST(LineLoss, LineDroppedMidTransferClosesThePortOnceAndLeavesNoThread) {
    const auto image = TestImage(16 * 1024);
    TempImageFile file(image);
    devsim::DeviceOptions options;
    options.drop_line_after_block = 20;
    devsim::PtyDevice device(options);
    ReliabilityHost host(device.path(), 10);
    const int idle_threads = ThreadCount();

    ASSERT_TRUE(host.LoadOpenAndStart(file.path()));

    // The receive thread hands the loss to the owner; the owner closes the port.
    ASSERT_TRUE(WaitUntil(
        host.bridge, [&] { return !host.engine.link().IsOpen(); }, 30s))
        << "the port stayed open after the line was dropped";
    EXPECT_FALSE(host.engine.update().sender_running());
    EXPECT_EQ(host.bridge.calls("ShowMessage").size(), 1u);
    const auto closed = host.bridge.last("ApplyControls");
    ASSERT_TRUE(closed.has_value());
    EXPECT_EQ(closed->text, "PortClosed");
    EXPECT_FALSE(device.WaitForUpdate(0ms).has_value());

    EXPECT_TRUE(WaitForThreadCount(idle_threads, kThreadLimit));
    // Nothing more is reported later: the threads that could report have ended.
    host.bridge.RunPosted();
    EXPECT_EQ(host.bridge.calls("ShowMessage").size(), 1u);
}

TEST(SilentDevice, StopEndsTheRepeatedRequestsAtOnce) {
    const auto image = TestImage(4 * 1024);
    TempImageFile file(image);
    devsim::DeviceOptions options;
    options.silent = true;
    devsim::PtyDevice device(options);
    ReliabilityHost host(device.path(), 1);  // real time: ResetRequest every 15 ms
    const int idle_threads = ThreadCount();

    ASSERT_TRUE(host.LoadOpenAndStart(file.path()));
    ASSERT_TRUE(device.WaitForHostFrames(5, 10s)) << "ResetRequest is not being repeated";

    const auto before_stop = std::chrono::steady_clock::now();
    host.engine.StopUpdate();
    EXPECT_LT(std::chrono::steady_clock::now() - before_stop, 1s);
    EXPECT_FALSE(host.engine.update().sender_running());
    EXPECT_FALSE(host.engine.update().running());
    EXPECT_EQ(host.bridge.status_text(), "Stop");

    // What was written before the Stop may still be on its way; a request sent now comes after
    // it, and nothing else does.
    const auto sent = FramesBeforeAVersionRequest(device, host);
    ASSERT_TRUE(sent.has_value()) << "a request sent after Stop never arrived";
    EXPECT_EQ(device.host_frame_count(), *sent + 1);
    EXPECT_EQ(host.engine.update().phase(), UpdatePhase::Reset);

    EXPECT_TRUE(host.engine.ClosePort());
    EXPECT_TRUE(WaitForThreadCount(idle_threads, kThreadLimit));
}

TEST(StopMidTransfer, NoBlockLeavesAfterStopAndAFreshStartCompletes) {
    const auto image = TestImage(32 * 1024);
    TempImageFile file(image);
    devsim::DeviceOptions options;
    options.emulate_baud = true;
    devsim::PtyDevice device(options);
    ReliabilityHost host(device.path(), 10);
    const int idle_threads = ThreadCount();

    ASSERT_TRUE(host.LoadOpenAndStart(file.path()));
    ASSERT_TRUE(WaitUntil(
        host.bridge, [&] { return BlocksIn(device.HostFrames()) >= 30; }, 60s));

    host.engine.StopUpdate();
    EXPECT_FALSE(host.engine.update().sender_running());
    const auto blocks = BlocksIn(device.HostFrames());
    ASSERT_TRUE(FramesBeforeAVersionRequest(device, host).has_value())
        << "a request sent after Stop never arrived";
    // One block is in flight at a time: at most that one was still on its way.
    EXPECT_LE(BlocksIn(device.HostFrames()), blocks + 1);
    EXPECT_FALSE(device.WaitForUpdate(0ms).has_value());

    // The device takes the update afresh from Reset, and gets every byte.
    host.engine.StartUpdate();
    const auto summary = device.WaitForUpdate(120s);
    ASSERT_TRUE(summary.has_value());
    EXPECT_TRUE(summary->image == image);
    EXPECT_TRUE(WaitUntil(
        host.bridge, [&] { return !host.engine.update().running(); }, 20s));

    EXPECT_TRUE(host.engine.ClosePort());
    EXPECT_TRUE(WaitForThreadCount(idle_threads, kThreadLimit));
}

#ifdef TELLWICK_CLI_PATH
TEST(SilentDevice, CliTimeoutStopsTheUpdateAndReleasesThePort) {
    const auto image = TestImage(4 * 1024);
    TempImageFile file(image);
    devsim::DeviceOptions options;
    options.silent = true;
    devsim::PtyDevice device(options);

    const auto start = std::chrono::steady_clock::now();
    ChildProcess cli(TELLWICK_CLI_PATH,
                     {"flash", "--port", device.path(), "--image", file.path(), "--timeout", "1"});
    const auto run = cli.Wait(30s);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(run.has_value()) << "still running 30 s after a 1 s time-out";
    EXPECT_EQ(run->exit_code, 1) << run->err;
    EXPECT_GE(elapsed, 1s);
    EXPECT_FALSE(run->err.empty()) << "no reason given";
    EXPECT_GT(device.HostFrames().size(), 0u) << "nothing was sent before the time-out";

    // The port is free again: the engine opens it at once, and its request is the only frame
    // after the tool's.
    ReliabilityHost host(device.path(), 1);
    host.engine.OpenPort();
    ASSERT_TRUE(host.engine.link().IsOpen());
    const auto sent = FramesBeforeAVersionRequest(device, host);
    ASSERT_TRUE(sent.has_value()) << "the request after the tool's end never arrived";
    EXPECT_TRUE(host.engine.ClosePort());
    EXPECT_EQ(device.host_frame_count(), *sent + 1);
}
#endif

}  // namespace
}  // namespace tellwick::testing
