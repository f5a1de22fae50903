// Replies that land at the worst moment of the sender thread: the sender is held at that
// point while the receive thread handles the reply, so each interleaving happens every run.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>

#include "engine_harness.h"
#include "protocol/commands.h"

namespace tellwick::testing {
namespace {

// Waits until the sender has handed `count` ProgramBlocks to the port.
bool WaitForBlocks(const EngineHarness& h, std::size_t count) {
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (h.blocks().size() < count) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

struct LandingCase {
    const char* label;
    std::vector<std::uint8_t> reply;  // lands after the sender has read the acceptance
    int next_block;                   // the block that must go out next
};

void PrintTo(const LandingCase& c, std::ostream* os) {
    *os << c.label;
}

class ReplyAsTheSenderMovesOn : public ::testing::TestWithParam<LandingCase> {};

// Block 2 is accepted; the sender reads Advance and, before it takes its step to block 3, the
// reply of the case is handled on the receive thread.
TEST_P(ReplyAsTheSenderMovesOn, IsActedOn) {
    const LandingCase& c = GetParam();
    EngineHarness h;
    h.LoadImage(EngineHarness::Pattern(1000));
    std::atomic<bool> armed{false};
    h.engine.SetMoveOnProbe([&] {
        if (!armed.exchange(false))
            return;
        h.receiver.Push(c.reply);
        ASSERT_TRUE(h.receiver.WaitIdle());
    });
    h.engine.StartUpdate();
    h.Deliver(StatusReply(subcode::kProgramHeader));
    for (std::uint16_t k = 0; k < 3; ++k) {
        ASSERT_TRUE(WaitForBlocks(h, k + 1u));
        armed = k == 2;
        h.Deliver(BlockAck(kBlockAccepted, k));
    }
    ASSERT_TRUE(WaitForBlocks(h, 4));
    EXPECT_FALSE(armed) << "the sender never read the acceptance of block 2";
    h.engine.StopUpdate();
    EXPECT_EQ(h.blocks()[3].block(), c.next_block);
}

INSTANTIATE_TEST_SUITE_P(
    Replies, ReplyAsTheSenderMovesOn,
    ::testing::Values(LandingCase{"resend_of_an_earlier_block", BlockAck(0x01, 0), 0},
                      LandingCase{"resend_of_the_accepted_block", BlockAck(0x01, 2), 2},
                      LandingCase{"second_acceptance_moves_on_by_one", BlockAck(kBlockAccepted, 2),
                                  3}),
    [](const auto& info) { return std::string(info.param.label); });

// The DoneNotice comes while the sender is inside its first percentage: that percentage, and
// the rest of the block's, must not land after the "100%".
TEST(DoneNoticeWhileCounting, NoLowerPercentageFollowsTheHundred) {
    EngineHarness h;
    h.LoadImage(EngineHarness::Pattern(1000));
    h.bridge.HoldNextWorkerPercent();
    h.engine.StartUpdate();
    h.Deliver(StatusReply(subcode::kProgramHeader));
    ASSERT_TRUE(h.bridge.WaitUntilPercentHeld(10s));

    h.Deliver(DoneNotice());

    const auto texts = h.bridge.texts("SetPercentText");
    const auto hundred = std::find(texts.begin(), texts.end(), "100%");
    ASSERT_NE(hundred, texts.end());
    EXPECT_EQ(std::vector<std::string>(hundred, texts.end()),
              (std::vector<std::string>{"100%", "0%"}));
    EXPECT_NE(std::find(texts.begin(), hundred, "1%"), hundred) << "the held percentage";
    EXPECT_FALSE(h.engine.sender_running());
}

}  // namespace
}  // namespace tellwick::testing
