// The simulated device on a real pseudo-terminal, with the host's side opened like a port.
#include "devsim/pty_device.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "core/clock.h"
#include "host_side.h"
#include "protocol/commands.h"
#include "protocol/frame.h"
#include "support/hex.h"
#include "support/wait_for.h"

namespace tellwick::devsim {
namespace {

using namespace std::chrono_literals;
using tellwick::testing::FromHex;
using tellwick::testing::Hex;
using testing::Bytes;
using testing::HostPort;

// The device must outlive a host port: each round opens and closes its own HostPort on the same
// terminal path, so the second round passes only if the device still answers after the first port
// has closed.
TEST(PtyDevice, AnswersAVersionRequestAndSurvivesTheHostReopening) {
    PtyDevice device;
    for (int round = 0; round < 2; ++round) {
        HostPort host(device.path());
        host.Send(FromHex("AA BB 88 01 00 98"));
        // ReadRaw is given 10 as its enough count, the length of the expected reply, so each round
        // compares one whole reply and nothing that follows it.
        EXPECT_EQ(Hex(host.ReadRaw(5s, 10)), "AA BB 0F 00 04 88 01 02 0A 9B") << round;
    }
    // Both rounds' requests must be on the device's record; the first one is then checked byte for
    // byte against what was sent.
    EXPECT_TRUE(device.WaitForHostFrames(2, 1s));
    EXPECT_EQ(device.HostFrames()[0], FromHex("AA BB 88 01 00 98"));
    EXPECT_EQ(device.violations(), 0u);
}

TEST(PtyDevice, RecordsTheCalibrationValueAndTheTarget) {
    PtyDevice device;
    HostPort host(device.path());
    // The calibration request goes out as raw bytes, and the test expects the device to store the
    // value it carries as 25.5.
    host.Send(FromHex("AA BB CC 04 41 CC 00 00 54"));
    EXPECT_EQ(host.NextReply(5s), "Calibration");
    EXPECT_EQ(device.last_calibration(), 25.5f);
    // No target has been selected yet, so the device reports -1 here.
    EXPECT_EQ(device.last_target(), -1);
    host.Send(testing::ResetRequest());
    host.Send(testing::SelectTarget(kTargetPanel));
    // Reset and select are each answered with one phase reply, in the order they were sent.
    EXPECT_EQ(host.NextReply(5s), "Phase:01");
    EXPECT_EQ(host.NextReply(5s), "Phase:22");
    EXPECT_EQ(device.last_target(), 1);
}

TEST(PtyDevice, WholeUpdateOverTheTerminal) {
    PtyDevice device;
    HostPort host(device.path());
    const Bytes image = testing::TestImage(5'000);
    // RunUpdate follows every resend request, so the last reply is Done only when the whole image
    // got through.
    const auto replies = testing::RunUpdate(host, image, kTargetMainBoard);
    ASSERT_FALSE(replies.empty());
    EXPECT_EQ(replies.back(), "Done");
    const auto summary = device.WaitForUpdate(5s);
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->image, image);
    EXPECT_EQ(summary->image_crc, Crc16(image));
    // The summary counts the blocks written, and the test expects 40 for a 5000-byte image.
    EXPECT_EQ(summary->blocks, 40u);
    EXPECT_EQ(summary->target, 0);
    EXPECT_EQ(device.violations(), 0u);
}

// Every fault is switched on at once with a fixed seed, so the run repeats; the image must still
// arrive unchanged, and the device must count no violation from the host.
TEST(PtyDevice, EveryFaultAtOnceStillDeliversTheImageExactly) {
    DeviceOptions options;
    options.seed = 3;
    options.resend_same_rate = 0.2;
    options.resend_back_rate = 0.1;
    options.noise_rate = 0.5;
    options.bad_check_rate = 0.3;
    options.junk_burst_rate = 0.1;
    options.split_replies = true;
    PtyDevice device(options);
    HostPort host(device.path());
    const Bytes image = testing::TestImage(3'000);
    const auto replies = testing::RunUpdate(host, image, kTargetSpiFlash);
    ASSERT_FALSE(replies.empty());
    EXPECT_EQ(replies.back(), "Done");
    const auto summary = device.WaitForUpdate(5s);
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->image, image);
    EXPECT_GT(summary->resends, 0u);
    // Each resend request costs at least one more block frame.
    EXPECT_GE(summary->frames.at("ProgramBlock"), 24u + summary->resends);
    EXPECT_EQ(device.violations(), 0u);
}

TEST(PtyDevice, JunkBurstReachesTheHostWhole) {
    DeviceOptions options;
    // A rate of 1 puts a junk burst ahead of every reply.
    options.junk_burst_rate = 1;
    PtyDevice device(options);
    HostPort host(device.path());
    host.Send(testing::VersionRequest());
    // The junk holds no sync byte, so the reply starts at the first one.
    Bytes raw;
    // There are up to 50 reads of 100 ms each. The loop stops early once some sync byte has at
    // least 10 bytes from it onward, which is when a whole reply can be in the buffer.
    for (int i = 0; i < 50; ++i) {
        const auto sync = std::find(raw.begin(), raw.end(), 0xAA);
        if (sync != raw.end() && raw.end() - sync >= 10)
            break;
        const Bytes more = host.ReadRaw(100ms);
        raw.insert(raw.end(), more.begin(), more.end());
    }
    // The burst is longer than 1024 bytes, so more than 1034 bytes must have arrived in all.
    ASSERT_GT(raw.size(), 1'024u + 10u);
    // Everything before the reply is junk without a sync byte.
    EXPECT_EQ(std::count(raw.begin(), raw.end() - 10, 0xAA), 0);
    // The last 10 bytes must be exactly the reply.
    EXPECT_EQ(Hex(std::span(raw).last(10)), "AA BB 0F 00 04 88 01 02 0A 9B");
}

TEST(PtyDevice, SilentDeviceAnswersNothingButStillChecks) {
    DeviceOptions options;
    options.silent = true;
    PtyDevice device(options);
    HostPort host(device.path());
    host.Send(testing::VersionRequest());
    // The test expects exactly one of these two frames to count as a violation; the silent device
    // still counts it while answering neither frame.
    host.Send(testing::StandardFrame(command::kVersionRequest, Bytes{0x00}));
    EXPECT_TRUE(device.WaitForHostFrames(1, 5s));
    // Silence is checked for 300 ms after the device has taken in at least one frame.
    EXPECT_TRUE(host.ReadRaw(300ms).empty());
    // The violation may be counted only after the frame is recorded, so the test waits up to 10 s
    // for the first one before checking that there is exactly one.
    EXPECT_TRUE(tellwick::testing::WaitFor([&] { return device.violations() > 0; }, 10s));
    EXPECT_EQ(device.violations(), 1u);
}

TEST(PtyDevice, DropsTheLineAfterTheNamedBlock) {
    DeviceOptions options;
    options.drop_line_after_block = 2;
    PtyDevice device(options);
    HostPort host(device.path());
    const Bytes image = testing::TestImage(1'000);
    // RunUpdate waits only 2 s for each reply here, so once the line drops the run soon ends with
    // timeout.
    const auto replies = testing::RunUpdate(host, image, 0, 2s);
    ASSERT_GE(replies.size(), 2u);
    // The last reply the host verified is the ack the test names; after it the device answers
    // nothing more.
    EXPECT_EQ(replies[replies.size() - 2], "BlockAck:05 00 00 01");
    EXPECT_EQ(replies.back(), "timeout");
    // The device drops the line and the host sees the hang-up. No update summary ever appears,
    // because the image was never finished.
    EXPECT_TRUE(device.WaitForLineDrop(5s));
    EXPECT_TRUE(host.WaitForHangUp(5s));
    EXPECT_FALSE(device.WaitForUpdate(100ms));
    EXPECT_EQ(device.violations(), 0u);
}

TEST(PtyDevice, FallsSilentAfterTheNamedBlockAndKeepsTheLine) {
    DeviceOptions options;
    options.mute_after_block = 2;
    PtyDevice device(options);
    HostPort host(device.path());
    const Bytes image = testing::TestImage(1'000);
    const auto replies = testing::RunUpdate(host, image, 0, 2s);
    ASSERT_GE(replies.size(), 2u);
    EXPECT_EQ(replies[replies.size() - 2], "BlockAck:05 00 00 01");
    EXPECT_EQ(replies.back(), "timeout");
    // Muting, unlike dropping the line, leaves the terminal open.
    EXPECT_TRUE(device.muted());
    EXPECT_FALSE(device.line_dropped());
    // A harmless request, answered at once before, goes unanswered now.
    host.Send(testing::VersionRequest());
    EXPECT_TRUE(host.ReadRaw(500ms).empty());
    EXPECT_FALSE(device.WaitForUpdate(100ms));
    EXPECT_EQ(device.violations(), 0u);
}

TEST(PtyDevice, MuteSilencesABoardThatAnsweredUntilThen) {
    PtyDevice device;
    HostPort host(device.path());
    host.Send(testing::VersionRequest());
    EXPECT_EQ(Hex(host.ReadRaw(2s, 10)), "AA BB 0F 00 04 88 01 02 0A 9B");
    // Mute takes effect at once on a device that was answering normally.
    device.Mute();
    EXPECT_TRUE(device.muted());
    host.Send(testing::VersionRequest());
    EXPECT_TRUE(host.ReadRaw(500ms).empty());
    EXPECT_FALSE(device.line_dropped());
}

TEST(PtyDevice, ReadyNoticeWaitsForTheEraseTime) {
    DeviceOptions options;
    options.erase_time = 300ms;
    PtyDevice device(options);
    HostPort host(device.path());
    host.Send(testing::ResetRequest());
    host.Send(testing::SelectTarget(0));
    host.Send(testing::EraseRequest());
    for (const char* r : {"Phase:01", "Phase:22", "Phase:03"}) EXPECT_EQ(host.NextReply(5s), r);
    // The clock starts only once Phase:03 has been read, and part of the 300 ms erase may already
    // have run by then, so the check below allows 50 ms for that.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(host.NextReply(5s), "Ready");
    // The erase answer may have reached the host a little after it left, never before.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 250ms);
}

TEST(PtyDevice, ScaledClockShortensTheEraseTime) {
    ScaledClock fast(100.0);
    DeviceOptions options;
    options.clock = &fast;
    // Without the scaled clock a 60 s erase would exceed the 20 s wait below.
    options.erase_time = 60s;
    PtyDevice device(options);
    HostPort host(device.path());
    host.Send(testing::ResetRequest());
    host.Send(testing::SelectTarget(0));
    host.Send(testing::EraseRequest());
    for (const char* r : {"Phase:01", "Phase:22", "Phase:03"}) EXPECT_EQ(host.NextReply(5s), r);
    // 60 s of device time pass in 0.6 s.
    EXPECT_EQ(host.NextReply(20s), "Ready");
}

TEST(PtyDevice, BaudEmulationPacesFramesBothWays) {
    DeviceOptions options;
    options.emulate_baud = true;
    PtyDevice device(options);
    HostPort host(device.path());
    const Bytes image = testing::TestImage(16 * kBlockSize);
    const auto start = std::chrono::steady_clock::now();
    const auto replies = testing::RunUpdate(host, image, 0);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    ASSERT_EQ(replies.back(), "Done");
    // 16 blocks of 138 bytes and 16 answers of 10 bytes, each byte 10 bit times at 115200.
    const auto byte_time = std::chrono::nanoseconds(86'805);
    const auto least = byte_time * (16 * (138 + 10));
    const auto summary = device.WaitForUpdate(5s);
    ASSERT_TRUE(summary);
    // From the header's arrival to the last block's: 15 round trips and the last block.
    const double least_program_ms =
        std::chrono::duration<double, std::milli>(byte_time * (15 * 148 + 138)).count();
    EXPECT_GE(summary->phase_ms.at("program"), least_program_ms);
    EXPECT_GE(elapsed, least);
    EXPECT_EQ(summary->image, image);
}

TEST(PtyDevice, BaudEmulationHoldsTheAnswerUntilTheFrameHasArrived) {
    DeviceOptions options;
    options.emulate_baud = true;
    options.baud_rate = 9'600;  // about 1 ms a byte
    PtyDevice device(options);
    HostPort host(device.path());
    const auto start = std::chrono::steady_clock::now();
    host.Send(testing::ShortFrame(command::kCalibrateRequest, Bytes{0x41, 0xCC, 0x00, 0x00}));
    EXPECT_EQ(host.NextReply(5s), "Calibration");
    // 9 bytes in, 7 bytes out.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 16 * 1ms);
}

TEST(PtyDevice, LinkPointsAtTheTerminalAndGoesAwayWithTheDevice) {
    // The process id in the name keeps concurrent runs on one machine from sharing a link.
    const std::string link =
        (std::filesystem::temp_directory_path() / ("devsim-link-" + std::to_string(getpid())))
            .string();
    {
        DeviceOptions options;
        options.link_path = link;
        PtyDevice device(options);
        // The link must resolve to the terminal, and the host opens the port through the link
        // rather than the terminal path.
        EXPECT_EQ(std::filesystem::read_symlink(link).string(), device.path());
        HostPort host(link);
        host.Send(testing::VersionRequest());
        EXPECT_EQ(host.NextReply(5s), "Version:88 01 02 0A");
    }
    struct stat st {};
    // lstat does not follow links, so its failure shows that the link itself was removed when the
    // device went away.
    EXPECT_NE(lstat(link.c_str(), &st), 0);
}

TEST(PtyDevice, SendRawReachesTheHost) {
    PtyDevice device;
    HostPort host(device.path());
    // SendRaw puts the given bytes on the line, and the host's parser must verify them as a Done
    // notice.
    device.SendRaw(testing::StandardFrame(command::kDoneNotice, Bytes{}));
    EXPECT_EQ(host.NextReply(5s), "Done");
}

TEST(PtyDevice, StopsPromptlyEvenWhileWaitingForALongErase) {
    const auto start = std::chrono::steady_clock::now();
    {
        DeviceOptions options;
        // An hour-long erase leaves the device waiting. Leaving this scope destroys it, and the
        // timing check below fails if destruction sits out that wait.
        options.erase_time = 1h;
        PtyDevice device(options);
        HostPort host(device.path());
        host.Send(testing::ResetRequest());
        host.Send(testing::SelectTarget(0));
        host.Send(testing::EraseRequest());
        EXPECT_TRUE(device.WaitForHostFrames(3, 5s));
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

}  // namespace
}  // namespace tellwick::devsim
