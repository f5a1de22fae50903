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

// The number of host frames once the device has read what was already on its way: the count
// has not changed for `quiet`. Nothing when it is still changing after `limit`, as it does
// while a sender goes on sending.
std::optional<std::size_t> SettledFrameCount(const devsim::PtyDevice& device,
                                             std::chrono::milliseconds quiet = 300ms,
                                             std::chrono::milliseconds limit = 10s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::size_t count = device.host_frame_count();
    auto since = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
        const std::size_t now = device.host_frame_count();
        if (now != count) {
            count = now;
            since = std::chrono::steady_clock::now();
        } else if (std::chrono::steady_clock::now() - since >= quiet) {
            return count;
        }
    }
    return std::nullopt;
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

    // What was written before the Stop may still be on its way; after that, silence.
    EXPECT_TRUE(SettledFrameCount(device).has_value()) << "frames keep coming after Stop";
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
    const auto settled = SettledFrameCount(device);
    ASSERT_TRUE(settled.has_value()) << "frames keep coming after Stop";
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

    // The port is free again: the engine opens it at once.
    const auto sent = SettledFrameCount(device);
    ASSERT_TRUE(sent.has_value()) << "frames keep coming after the tool exited";
    ReliabilityHost host(device.path(), 1);
    host.engine.OpenPort();
    EXPECT_TRUE(host.engine.link().IsOpen());
    EXPECT_TRUE(host.engine.ClosePort());
    EXPECT_EQ(device.host_frame_count(), *sent);
}
#endif

}  // namespace
}  // namespace tellwick::testing
