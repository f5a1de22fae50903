// Replies that land at the worst moment of the sender thread: the sender is held at that
// point while the receive thread handles the reply, so each interleaving happens every run.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <string>
#include <variant>

#include "engine_harness.h"
#include "protocol/commands.h"
#include "protocol/reply_handlers.h"
#include "support/recording_bridge.h"
#include "support/temp_image_file.h"
#ifndef _WIN32
#include "support/thread_probe.h"
#endif

namespace tellwick::testing {
namespace {

// Waits until the sender has handed `count` ProgramBlocks to the port.
bool WaitForBlocks(const EngineHarness& h, std::size_t count) {
    return WaitFor([&] { return h.blocks().size() >= count; }, 10s);
}

struct LandingCase {
    const char* label;
    std::vector<std::uint8_t> reply;  // lands after the sender has taken block 3 to send
    std::vector<std::uint8_t> then;   // delivered once block 3 is on the line, if any
    int next_block;                   // the block that must go out after block 3
    std::uint32_t stray;              // acceptances dropped as stray
};

void PrintTo(const LandingCase& c, std::ostream* os) {
    *os << c.label;
}

// Counts the stray acceptances that the engine reports.
class StrayCounter final : public EngineEventSink {
public:
    void OnEngineEvent(const EngineEvent& event) override {
        if (const auto* stray = std::get_if<StrayAcceptance>(&event))
            count = stray->count;
    }
    std::atomic<std::uint32_t> count{0};
};

class ReplyAsTheSenderTakesABlock : public ::testing::TestWithParam<LandingCase> {};

// Blocks 0 to 2 are accepted; the sender takes block 3 and, before it writes it, the reply of
// the case is handled on the receive thread. A resend request landing there was once
// overwritten by the sender's own "awaiting" and lost; the transfer then hung on block 3.
TEST_P(ReplyAsTheSenderTakesABlock, IsActedOn) {
    const LandingCase& c = GetParam();
    EngineHarness h;
    h.LoadImage(TestImage(1000));
    StrayCounter strays;
    h.engine.SetEventSink(&strays);
    std::atomic<bool> armed{false};
    h.engine.SetSendProbe([&](std::uint16_t block) {
        if (block != 3 || !armed.exchange(false))
            return;
        h.receiver.Push(c.reply);
        ASSERT_TRUE(h.receiver.WaitIdle());
    });
    h.engine.StartUpdate();
    h.WalkTo(UpdatePhase::Programming);
    for (std::uint16_t k = 0; k < 3; ++k) {
        ASSERT_TRUE(WaitForBlocks(h, k + 1u));
        armed = k == 2;
        h.Deliver(BlockAck(kBlockAccepted, k));
    }
    ASSERT_TRUE(WaitForBlocks(h, 4));
    if (!c.then.empty())
        h.Deliver(c.then);
    ASSERT_TRUE(WaitForBlocks(h, 5)) << "nothing followed block 3";
    EXPECT_FALSE(armed) << "the sender never took block 3";
    h.engine.StopUpdate();
    EXPECT_EQ(h.blocks()[4].block(), c.next_block);
    EXPECT_EQ(strays.count.load(), c.stray);
    h.engine.SetEventSink(nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Replies, ReplyAsTheSenderTakesABlock,
    ::testing::Values(
        LandingCase{"resend_of_an_earlier_block", BlockAck(0x01, 0), {}, 0, 0},
        LandingCase{"resend_of_the_block_taken", BlockAck(0x01, 3), {}, 3, 0},
        LandingCase{"acceptance_of_the_block_taken_stands", BlockAck(kBlockAccepted, 3), {}, 4, 0},
        LandingCase{"second_acceptance_of_the_block_before_is_stray", BlockAck(kBlockAccepted, 2),
                    BlockAck(kBlockAccepted, 3), 4, 1}),
    [](const auto& info) { return std::string(info.param.label); });

// Every block was accepted; the device asks for block 5 again, accepts it and sends its
// DoneNotice before the sender has taken its step on to block 6. The go-back made blocks 5
// to 7 owed again, and 6 and 7 never came again: no success.
TEST(GoBackAfterTheLastAcceptance, DoneBeforeTheBlocksAfterItCameAgainFails) {
    EngineHarness h;
    h.LoadImage(TestImage(1000));  // blocks 0 to 7
    h.engine.SetDoneNoticeTimeout(1h);
    DeviceScript script;
    script.send_done = false;
    h.UseDevice(script);
    std::atomic<bool> armed{false};
    h.engine.SetSendProbe([&](std::uint16_t block) {
        if (block != 5 || !armed.exchange(false))
            return;
        h.receiver.Push(BlockAck(kBlockAccepted, 5));
        h.receiver.Push(DoneNotice());
        // Held until the notice is judged, either way; the judgement then ends this sender.
        EXPECT_TRUE(WaitFor(
            [&] { return !h.engine.running() || h.engine.phase() == UpdatePhase::Done; }, 10s));
    });
    h.engine.StartUpdate();
    ASSERT_TRUE(h.WaitForEveryBlockAccepted());
    DeviceScript silent;
    silent.answer = false;
    h.UseDevice(silent);
    armed = true;
    h.Deliver(BlockAck(0x01, 5));
    ASSERT_TRUE(h.bridge.WaitForMessages(1, 10s));
    EXPECT_FALSE(armed) << "the sender never took block 5";
    EXPECT_EQ(h.bridge.texts("ShowMessage"),
              std::vector<std::string>{"The device reported Done while it still asked for "
                                       "block 6 of 8. The firmware was not completely written; "
                                       "run the update again."});
}

// The DoneNotice comes while the sender is inside its first percentage: an early Done, so the
// update fails and the display returns to 0. That percentage, and the rest of the block's,
// must not land after the "0%".
TEST(DoneNoticeWhileCounting, NoPercentageFollowsTheFailuresZero) {
    EngineHarness h;
    h.LoadImage(TestImage(1000));
    h.bridge.HoldNextWorkerPercent();
    h.engine.StartUpdate();
    h.WalkTo(UpdatePhase::Programming);
    ASSERT_TRUE(h.bridge.WaitUntilPercentHeld(10s));

    h.Deliver(DoneNotice());

    const auto texts = h.bridge.texts("SetPercentText");
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts.back(), "0%");
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "0%"), 1);
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "100%"), 0);
    EXPECT_NE(std::find(texts.begin(), texts.end(), "1%"), texts.end()) << "the held percentage";
    EXPECT_FALSE(h.engine.sender_running());
}

struct DoneBehindCase {
    const char* label;
    int block;              // whose acceptance the DoneNotice follows, in the same read
    std::vector<int> sent;  // every block that went out
    std::string box;
};

void PrintTo(const DoneBehindCase& c, std::ostream* os) {
    *os << c.label;
}

class DoneNoticeBehindAnAcceptance : public ::testing::TestWithParam<DoneBehindCase> {};

// The device sends its DoneNotice right behind a block's acceptance, and both arrive in one
// read. The acceptance's closing pause holds up the examination of the notice, and the
// sender's pause before the next block counts from the same acceptance: a lying device's
// early notice could see one more block leave as it was examined. Here the receive thread's
// pause is made long, so that a sender that does not wait for the rest of the read sends that
// block every run. After the last block the same read is an honest end.
TEST_P(DoneNoticeBehindAnAcceptance, IsJudgedBeforeAnotherBlockGoesOut) {
    const DoneBehindCase& c = GetParam();
    EngineHarness h;
    h.LoadImage(TestImage(1000));  // blocks 0 to 7
    h.clock.Stretch(h.receiver.id(), 10ms, 150ms);
    DeviceScript script;
    script.done_behind_acceptance_of = c.block;
    h.UseDevice(script);
    h.engine.StartUpdate();

    ASSERT_TRUE(h.bridge.WaitForMessages(1, 20s));
    ASSERT_TRUE(WaitFor([&] { return !h.engine.sender_running(); }, 10s));
    std::vector<int> sent;
    for (const auto& b : h.blocks()) sent.push_back(b.block());
    EXPECT_EQ(sent, c.sent);
    EXPECT_EQ(h.bridge.texts("ShowMessage"), std::vector<std::string>{c.box});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DoneNoticeBehindAnAcceptance,
    ::testing::Values(
        DoneBehindCase{"early",
                       2,
                       {0, 1, 2},
                       "The device reported Done after 3 of 8 blocks. The firmware was not "
                       "completely written; run the update again."},
        DoneBehindCase{"after_the_last_block", 7, {0, 1, 2, 3, 4, 5, 6, 7}, "Done"}),
    [](const auto& info) { return std::string(info.param.label); });

#ifndef _WIN32
// A line that takes nothing: every write ends Held after its bound.
class HeldLine final : public Transmitter {
public:
    WriteResult Transmit(std::span<const std::uint8_t>) override {
        return {0, WriteEnd::Held, std::chrono::duration<double>(2.0)};
    }
    void ClearLineErrors() override {}
};

// Tells the test when the sender has judged the update, and keeps the sender there until the
// closing thread waits for it to end, as a sender that the system sets aside would be kept.
class HoldTheEndUntilCloseWaits final : public EngineEventSink {
public:
    void OnEngineEvent(const EngineEvent& event) override {
        if (!std::holds_alternative<UpdateEnded>(event))
            return;
        judged.set_value();
        EXPECT_TRUE(WaitFor(
            [&] {
                const pid_t tid = closer.load();
                return tid != 0 && ThreadWaitsOnAFutex(tid);
            },
            10s))
            << "Close never came to wait for the sender";
    }
    std::promise<void> judged;
    std::atomic<pid_t> closer{0};
};

// The sender judges a held write and ends itself; Close, pressed in that moment, waits for it
// to end. The sender once waited for the lock that Close held while it waited for the sender.
TEST(HeldWriteJudgedAsCloseIsPressed, CloseReturnsOnceTheSenderHasEnded) {
    RecordingBridge bridge;
    FirmwareImage image;
    const TempImageFile file(std::vector<std::uint8_t>(300, 0x5A));
    ASSERT_TRUE(static_cast<bool>(ImageLoader(image, bridge).LoadFromPath(file.path())));
    HeldLine line;
    IgnoredReplies replies;
    FrameParser parser(replies);
    auto engine = std::make_unique<UpdateEngine>(bridge, line, parser, image);
    HoldTheEndUntilCloseWaits sink;
    engine->SetEventSink(&sink);
    engine->StartUpdate();
    sink.judged.get_future().wait();
    // What the Close button does first when it finds no update running.
    auto closing = std::async(std::launch::async, [&] {
        sink.closer.store(CurrentThreadId());
        engine->StopSenderThread();
    });
    if (closing.wait_for(20s) != std::future_status::ready) {
        // Both threads wait for each other for good; nothing can be joined or freed.
        std::fprintf(stderr,
                     "StopSenderThread never returned: the sender and Close wait for "
                     "each other\n");
        std::fflush(nullptr);
        std::_Exit(1);
    }
    EXPECT_FALSE(engine->sender_running());
}
#endif

}  // namespace
}  // namespace tellwick::testing
