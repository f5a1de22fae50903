// The program transfer: block framing and coverage, progress counting, acknowledgements and
// resend requests, against an in-process device on a sped-up clock.
#include <gtest/gtest.h>
#include <algorithm>

#include <string>

#include "engine_harness.h"
#include "protocol/commands.h"
#include "protocol/frame.h"
#include "support/hex.h"
#include "support/percent_texts.h"

namespace tellwick::testing {
namespace {

// The device answers everything but ends with no DoneNotice, so the transfer's own end shows.
DeviceScript WithoutDoneNotice(std::map<int, int> resends = {}) {
    DeviceScript script;
    script.send_done = false;
    script.resend_once = std::move(resends);
    return script;
}

// Runs the whole road against the in-process device and waits until every block is accepted.
// The sender stays, to serve the device's resend requests until its DoneNotice.
void RunToDone(EngineHarness& h, DeviceScript script = WithoutDoneNotice()) {
    h.UseDevice(script);
    h.engine.SetDoneNoticeTimeout(1h);  // the test's own steps come first
    h.engine.StartUpdate();
    ASSERT_TRUE(h.WaitForEveryBlockAccepted(60s));
    ASSERT_TRUE(h.receiver.WaitIdle());
    EXPECT_TRUE(h.engine.sender_running());
}

// Waits until the update is over (judged, or stopped); false on time-out.
bool WaitUntilOver(const EngineHarness& h) {
    return WaitFor([&] { return !h.engine.running() && !h.engine.sender_running(); }, 10s);
}

std::vector<int> BlockNumbers(const EngineHarness& h) {
    std::vector<int> out;
    for (const auto& b : h.blocks()) out.push_back(b.block());
    return out;
}

int PercentValue(const std::string& text) {
    return std::stoi(text.substr(0, text.size() - 1));
}

TEST(ProgramTransfer, OneByteImageIsOneElevenByteBlockAndJumpsToFullPercent) {
    EngineHarness h;
    h.LoadImage({0x5A});
    RunToDone(h);
    const auto blocks = h.blocks();
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(Hex(blocks[0].bytes), "AA BB 05 00 05 00 00 5A 9B 0B DB");
    EXPECT_EQ(h.bridge.texts("SetPercentText"), std::vector<std::string>{"100%"});
    EXPECT_EQ(h.bridge.texts("SetProgress"), std::vector<std::string>{"100"});
}

class BlockCoverage : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(BlockCoverage, BlocksCarryTheImageExactlyInOrder) {
    const std::uint32_t size = GetParam();
    EngineHarness h;
    const auto image = TestImage(size);
    h.LoadImage(image);
    RunToDone(h);

    const auto blocks = h.blocks();
    const std::size_t count = (size + 127) / 128;
    ASSERT_EQ(blocks.size(), count);
    std::vector<std::uint8_t> received;
    for (std::size_t k = 0; k < count; ++k) {
        const auto& f = blocks[k].bytes;
        const std::size_t n = k + 1 < count ? 128 : size - 128 * (count - 1);
        ASSERT_EQ(f.size(), n + 10) << "block " << k;
        EXPECT_EQ(blocks[k].block(), static_cast<int>(k));
        EXPECT_EQ(Hex(std::span(f).first(5)),
                  "AA BB 05 " +
                      Hex(std::vector<std::uint8_t>{static_cast<std::uint8_t>((n + 4) >> 8),
                                                    static_cast<std::uint8_t>((n + 4) & 0xFF)}));
        EXPECT_EQ(Crc16(std::span(f).first(n + 7)), f[n + 7] << 8 | f[n + 8]);
        EXPECT_EQ(CheckByte(std::span(f).first(n + 9)), f[n + 9]);
        received.insert(received.end(), f.begin() + 7, f.begin() + 7 + n);
    }
    EXPECT_EQ(received, image);
    EXPECT_EQ(h.bridge.last("SetPercentText")->text, "100%");
}

INSTANTIATE_TEST_SUITE_P(Sizes, BlockCoverage,
                         ::testing::Values(1u, 127u, 128u, 129u, 200u, 256u, 65'536u));

// Every byte counted moves the percentage, and it reaches the window before its block goes out.
class ProgressCounting : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(ProgressCounting, ShowsEveryChangeBeforeTheBlockIsSent) {
    const std::uint32_t size = GetParam();
    EngineHarness h;
    h.LoadImage(TestImage(size));
    RunToDone(h);

    // With 100 bytes or more, every whole percentage shows once.
    const auto steps = PercentTexts(1, 100);
    EXPECT_EQ(h.bridge.texts("SetPercentText"), steps);
    std::vector<std::string> positions;
    for (const auto& s : steps) positions.push_back(std::to_string(PercentValue(s)));
    EXPECT_EQ(h.bridge.texts("SetProgress"), positions);
    // When block k is written, the bytes of blocks 0..k have all been counted: the
    // percentages shown by then.
    struct Shown {
        std::uint32_t size;
        int block;
        std::size_t percent_calls;
    };
    const Shown table[] = {
        {100, 0, 100},                                        // all 100 bytes in block 0
        {200, 0, 64},     {200, 1, 100},                      // 128 of 200 bytes: 64%
        {10'000, 0, 1},   {10'000, 1, 2},    {10'000, 3, 5},  // 512 of 10,000 bytes: 5.12%
        {10'000, 77, 99}, {10'000, 78, 100},                  // 9,984 bytes: 99.84%; the rest
    };
    const auto blocks = h.blocks();
    for (const auto& row : table) {
        if (row.size != size)
            continue;
        ASSERT_LT(static_cast<std::size_t>(row.block), blocks.size());
        EXPECT_EQ(blocks[row.block].percent_calls, row.percent_calls) << "block " << row.block;
    }
    for (std::size_t i = 1; i < blocks.size(); ++i)
        EXPECT_GE(blocks[i].percent_calls, blocks[i - 1].percent_calls);
}

INSTANTIATE_TEST_SUITE_P(Sizes, ProgressCounting, ::testing::Values(100u, 200u, 10'000u));

TEST(ProgramTransfer, TwoHundredBytesClimbToSixtyFourWithTheFirstBlock) {
    EngineHarness h;
    h.LoadImage(TestImage(200));
    RunToDone(h);
    const auto blocks = h.blocks();
    ASSERT_EQ(blocks.size(), 2u);
    const auto texts = h.bridge.texts("SetPercentText");
    ASSERT_GE(blocks[0].percent_calls, 1u);
    EXPECT_EQ(texts[blocks[0].percent_calls - 1], "64%");
    EXPECT_EQ(texts.back(), "100%");
}

TEST(ProgramTransfer, ResendOfTheBlockJustSentRepeatsItWithoutCountingAgain) {
    EngineHarness h;
    h.LoadImage(TestImage(1000));
    RunToDone(h, WithoutDoneNotice({{2, 2}}));
    EXPECT_EQ(BlockNumbers(h), (std::vector<int>{0, 1, 2, 2, 3, 4, 5, 6, 7}));
    const auto blocks = h.blocks();
    EXPECT_EQ(blocks[2].bytes, blocks[3].bytes);
    EXPECT_EQ(blocks[2].percent_calls, blocks[3].percent_calls);
    EXPECT_EQ(h.bridge.texts("SetPercentText"), PercentTexts(1, 100));
}

TEST(ProgramTransfer, ResendOfAnEarlierBlockGoesOnInOrderAndNeverShowsLess) {
    EngineHarness h;
    h.LoadImage(TestImage(1280));
    RunToDone(h, WithoutDoneNotice({{7, 3}}));
    EXPECT_EQ(BlockNumbers(h), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 3, 4, 5, 6, 7, 8, 9}));
    const auto texts = h.bridge.texts("SetPercentText");
    for (std::size_t i = 1; i < texts.size(); ++i) {
        EXPECT_GT(PercentValue(texts[i]), PercentValue(texts[i - 1])) << i;
    }
    EXPECT_EQ(texts.back(), "100%");
    // The blocks counted again fill the display before the last block goes out.
    EXPECT_EQ(h.blocks().back().percent_calls, texts.size());
}

// Once a failure, never "Done": the window returns to its state after Stop and says why.
TEST(ProgramTransfer, ResendNamingBlockPastTheEndFailsTheUpdate) {
    EngineHarness h;
    h.LoadImage(TestImage(1000));
    h.UseDevice(WithoutDoneNotice({{1, 0xFFFF}}));
    h.engine.StartUpdate();
    ASSERT_TRUE(h.port.WaitFor([](const SentFrame& f) { return f.block() == 1; }));
    ASSERT_TRUE(WaitUntilOver(h));
    ASSERT_TRUE(h.receiver.WaitIdle());  // the failure is shown on the receive thread
    EXPECT_EQ(BlockNumbers(h), (std::vector<int>{0, 1}));
    EXPECT_NE(h.engine.phase(), UpdatePhase::Done);
    const std::string what =
        "The device asked for block 65535, but the image has 8 blocks (0 to 7).";
    EXPECT_EQ(h.bridge.texts("ShowMessage"),
              (std::vector<std::string>{
                  what + " The firmware was not completely written; run the update again."}));
    EXPECT_EQ(h.bridge.status_text(), what);
    EXPECT_EQ(h.bridge.texts("ApplyControls"),
              (std::vector<std::string>{"UpdateStarted", "UpdateStopped"}));
    EXPECT_EQ(h.bridge.texts("SetPercentText").back(), "0%");
}

// The number that an acceptance carries is not the device's to keep: any number accepts the
// block in flight, except the number of the block before it, which can only be a late repeat
// of that block's acceptance and must not move the transfer past a block not yet sent.
TEST(ProgramTransfer, AnAcceptanceRepeatingThePreviousBlockMovesNothing) {
    EngineHarness h;
    // Unanswered, block 1 goes out again after this; taken as accepted, block 2 goes out.
    h.engine.SetBlockAnswerTimeout(20s);
    h.LoadImage(TestImage(500));
    h.engine.StartUpdate();
    h.port.SetResponder([&h](const SentFrame& f) {
        if (f.command() != command::kProgramBlock)
            return;
        // Block 0 accepted under a number that names no block of the image; block 1 answered
        // only by a repeat of block 0's acceptance.
        h.receiver.Push(BlockAck(kBlockAccepted, f.block() == 0 ? 9 : 0));
    });
    h.WalkTo(UpdatePhase::Programming);
    ASSERT_TRUE(h.port.WaitFor([](const SentFrame& f) { return f.block() == 1; }));
    const std::size_t after_block_1 = h.port.count();
    ASSERT_TRUE(
        h.port.WaitFor([](const SentFrame& f) { return f.block() >= 0; }, 10s, after_block_1));
    h.engine.StopUpdate();
    EXPECT_EQ(h.blocks()[2].block(), 1) << "block 1 was taken as accepted";
}

// An acknowledgement too short to name a block is dropped; it must not resend a block number
// left behind by an earlier reply.
TEST(ProgramTransfer, ShortBlockAckIsIgnored) {
    EngineHarness h;
    // Unanswered, block 1 goes out again after this: the next block sent shows what the
    // short acknowledgements did.
    h.engine.SetBlockAnswerTimeout(20s);
    h.LoadImage(TestImage(1000));
    h.engine.StartUpdate();
    h.WalkTo(UpdatePhase::Programming);
    ASSERT_TRUE(h.port.WaitFor([](const SentFrame& f) { return f.block() == 0; }));
    h.Deliver(BlockAck(kBlockAccepted, 0));
    ASSERT_TRUE(h.port.WaitFor([](const SentFrame& f) { return f.block() == 1; }));
    const std::size_t after_block_1 = h.port.count();

    // A reply that leaves 01 00 05 at payload bytes 1..3, then a block ack of one and of two
    // bytes, through the parser; and one straight to the handler.
    h.Deliver(StandardFrame(command::kStatusReply, {subcode::kVersion, 0x01, 0x00, 0x05}));
    h.Deliver(StandardFrame(command::kStatusReply, {subcode::kBlockAck}));
    h.Deliver(StandardFrame(command::kStatusReply, {subcode::kBlockAck, 0x01}));
    const std::uint8_t shortAck[] = {subcode::kBlockAck, 0x01, 0x00};
    h.engine.HandleBlockAck(shortAck);
    ASSERT_TRUE(
        h.port.WaitFor([](const SentFrame& f) { return f.block() >= 0; }, 10s, after_block_1));
    EXPECT_EQ(BlockNumbers(h), (std::vector<int>{0, 1, 1}));

    h.Deliver(BlockAck(kBlockAccepted, 1));
    ASSERT_TRUE(h.port.WaitFor([](const SentFrame& f) { return f.block() == 2; }));
    h.engine.StopUpdate();
    EXPECT_EQ(BlockNumbers(h), (std::vector<int>{0, 1, 1, 2}));
}

// An acknowledgement that arrives while the block is still being written is not lost.
TEST(ProgramTransfer, AckDuringTheWriteStands) {
    EngineHarness h;
    h.LoadImage(TestImage(600));
    h.engine.StartUpdate();
    h.port.SetResponder([&h](const SentFrame& f) {
        if (f.command() != command::kProgramBlock)
            return;
        const std::uint8_t ack[] = {subcode::kBlockAck, kBlockAccepted, 0,
                                    static_cast<std::uint8_t>(f.block())};
        h.engine.HandleBlockAck(ack);  // inside Transmit, before it returns
    });
    h.WalkTo(UpdatePhase::Programming);
    ASSERT_TRUE(h.WaitForEveryBlockAccepted());
    EXPECT_EQ(BlockNumbers(h), (std::vector<int>{0, 1, 2, 3, 4}));
}

// No answer to a block: it goes out again after the answer time, five times, and then the
// update fails with the block named. The time is injected: 200 ms of the clock, 10 ms here.
TEST(ProgramTransfer, UnansweredBlockIsSentAgainFiveTimesThenTheUpdateFails) {
    EngineHarness h;
    h.engine.SetBlockAnswerTimeout(200ms);
    h.LoadImage(TestImage(1000));
    h.engine.StartUpdate();
    h.port.SetResponder([&h](const SentFrame& f) {
        if (f.block() == 0)
            h.receiver.Push(BlockAck(kBlockAccepted, 0));
    });
    h.WalkTo(UpdatePhase::Programming);
    ASSERT_TRUE(WaitUntilOver(h));
    EXPECT_EQ(BlockNumbers(h), (std::vector<int>{0, 1, 1, 1, 1, 1, 1}));
    const std::string what = "The device stopped answering at block 1 of 8.";
    EXPECT_EQ(h.bridge.texts("ShowMessage"),
              (std::vector<std::string>{
                  what + " The firmware was not completely written; run the update again."}));
    EXPECT_EQ(h.bridge.status_text(), what);
    // Sent again, never counted again; then the display returns to 0.
    auto steps = PercentTexts(1, 25);  // 256 of 1,000 bytes counted
    steps.push_back("0%");
    EXPECT_EQ(h.bridge.texts("SetPercentText"), steps);
}

TEST(ProgramTransfer, NewUpdateCountsItsFirstBlockAgain) {
    EngineHarness h;
    h.LoadImage(TestImage(1));
    RunToDone(h);
    h.bridge.Clear();
    h.engine.StopUpdate();
    RunToDone(h);
    EXPECT_EQ(BlockNumbers(h), (std::vector<int>{0, 0}));
    EXPECT_EQ(h.bridge.texts("SetPercentText"), (std::vector<std::string>{"0%", "100%"}));
}

}  // namespace
}  // namespace tellwick::testing
