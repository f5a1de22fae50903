// The typed events of an update, as a front end that decides on outcomes receives them: every
// accepted block, every resend request, and the transfer's end with its true reason.
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "core/engine_events.h"
#include "engine_harness.h"

namespace tellwick::testing {
namespace {

class EventRecorder final : public EngineEventSink {
public:
    void OnEngineEvent(const EngineEvent& event) override {
        // The phases before the transfer are not its events.
        if (std::holds_alternative<PhaseEntered>(event))
            return;
        std::lock_guard lock(mutex_);
        lines_.push_back(std::visit([](const auto& e) { return Line(e); }, event));
    }
    std::vector<std::string> lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }

private:
    static std::string Line(const TransferStarted& e) {
        return "started " + std::to_string(e.image_size) + "/" + std::to_string(e.block_count);
    }
    static std::string Line(const BlockAccepted& e) {
        return "accepted " + std::to_string(e.block);
    }
    static std::string Line(const ResendRequested& e) {
        return "resend " + std::to_string(e.block);
    }
    static std::string Line(const TransferEnded& e) {
        const char* how = e.how == TransferEnd::AllBlocksAccepted   ? "all accepted"
                          : e.how == TransferEnd::LastBlockAccepted ? "last accepted"
                          : e.how == TransferEnd::ResendOutOfRange  ? "out of range"
                          : e.how == TransferEnd::StoppedAnswering  ? "unanswered"
                                                                    : "stopped";
        return std::string("ended ") + how + " " + std::to_string(e.block) + "/" +
               std::to_string(e.block_count);
    }
    static std::string Line(const DoneNoticeReceived&) { return "done"; }
    static std::string Line(const StrayAcceptance& e) { return "stray " + std::to_string(e.count); }
    static std::string Line(const BlockRepeated& e) {
        return "repeat " + std::to_string(e.block) + " #" + std::to_string(e.attempt);
    }
    static std::string Line(const UpdateEnded& e) {
        return e.outcome.succeeded() ? "judged success" : "judged " + UpdateFailureText(e.outcome);
    }
    static std::string Line(const auto&) { return "other"; }

    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

std::vector<std::string> Accepted(int from, int to) {
    std::vector<std::string> out;
    for (int k = from; k <= to; ++k) out.push_back("accepted " + std::to_string(k));
    return out;
}

std::vector<std::string> Join(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

bool HasLine(const std::vector<std::string>& lines, std::string_view prefix) {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& l) { return l.starts_with(prefix); });
}

// Runs a whole update of `size` bytes against the in-process device and returns the events.
// With `judged_during_last_write`, the write of the last block returns only once the engine
// has judged the DoneNotice that follows its acceptance: the sender is held back from acting
// on that acceptance until after the judgement.
std::vector<std::string> RunUpdate(std::size_t size, std::map<int, int> resends, bool send_done,
                                   bool judged_during_last_write = false) {
    EngineHarness h;
    EventRecorder events;
    h.engine.SetEventSink(&events);
    h.LoadImage(TestImage(size));
    DeviceScript script;
    script.send_done = send_done;
    script.resend_once = std::move(resends);
    const int last_block = static_cast<int>((size + 127) / 128) - 1;
    if (judged_during_last_write)
        script.after_answer = [&](const SentFrame& f) {
            if (f.block() == last_block) {
                EXPECT_TRUE(WaitFor([&] { return HasLine(events.lines(), "judged"); }, 10s));
            }
        };
    h.UseDevice(script);
    h.engine.StartUpdate();
    // The transfer's end, and with a DoneNotice the judgement, or a failure's judgement.
    const auto over = [&] {
        const auto lines = events.lines();
        const auto has = [&](std::string_view prefix) { return HasLine(lines, prefix); };
        return has("ended") && (has("judged") || (!send_done && (has("ended all accepted") ||
                                                                 has("ended last accepted"))));
    };
    EXPECT_TRUE(WaitFor(over, 60s));
    EXPECT_TRUE(h.receiver.WaitIdle());
    return events.lines();
}

TEST(TransferEvents, EveryBlockAcceptedThenTheEndThenDone) {
    EXPECT_EQ(RunUpdate(1000, {}, true),
              Join({{"started 1000/8"},
                    Accepted(0, 7),
                    {"ended all accepted 8/8", "done", "judged success"}}));
}

// The DoneNotice right behind the last acceptance can be judged before the sender acts on
// that acceptance: the transfer's end is still told, and before the DoneNotice.
TEST(TransferEvents, ADoneNoticeJudgedBeforeTheSenderActsStillFollowsTheTransfersEnd) {
    EXPECT_EQ(RunUpdate(1000, {}, true, /*judged_during_last_write=*/true),
              Join({{"started 1000/8"},
                    Accepted(0, 7),
                    {"ended all accepted 8/8", "done", "judged success"}}));
}

TEST(TransferEvents, AJumpBackIsAResendAndTheBlocksAreAcceptedAgain) {
    EXPECT_EQ(RunUpdate(1280, {{7, 3}}, false), Join({{"started 1280/10"},
                                                      Accepted(0, 6),
                                                      {"resend 3"},
                                                      Accepted(3, 9),
                                                      {"ended all accepted 10/10"}}));
}

// A device that asks to go on past blocks it never took: the transfer's end names the first of
// them rather than claiming every block.
TEST(TransferEvents, AJumpForwardEndsWithTheLastBlockAndNamesTheFirstNeverTaken) {
    EXPECT_EQ(RunUpdate(1280, {{2, 6}}, false), Join({{"started 1280/10"},
                                                      Accepted(0, 1),
                                                      {"resend 6"},
                                                      Accepted(6, 9),
                                                      {"ended last accepted 2/10"}}));
}

// A resend request that names the block count itself, or any block past it, fails the update
// at once.
TEST(TransferEvents, AResendPastTheEndIsNamedWithTheBlockAskedFor) {
    for (const int asked : {8, 9, 65534, 65535}) {
        EXPECT_EQ(RunUpdate(1000, {{1, asked}}, false),
                  Join({{"started 1000/8"},
                        Accepted(0, 0),
                        {"resend " + std::to_string(asked),
                         "ended out of range " + std::to_string(asked) + "/8",
                         "judged The device asked for block " + std::to_string(asked) +
                             ", but the image has 8 blocks (0 to 7)."}}))
            << asked;
    }
}

TEST(TransferEvents, StopEndsTheTransferAsStopped) {
    EngineHarness h;
    EventRecorder events;
    h.engine.SetEventSink(&events);
    h.LoadImage(TestImage(1000));
    h.engine.StartUpdate();
    h.WalkTo(UpdatePhase::Programming);
    ASSERT_TRUE(h.port.WaitFor([](const SentFrame& f) { return f.block() == 0; }));
    h.engine.StopUpdate();
    EXPECT_EQ(events.lines(), (std::vector<std::string>{"started 1000/8", "ended stopped 0/8"}));
}

}  // namespace
}  // namespace tellwick::testing
