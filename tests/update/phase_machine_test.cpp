// The phase machine: Start, Stop, the update timer, the sender's requests and the replies that
// move the phase on, against an in-process device on a sped-up clock.
#include <gtest/gtest.h>

#include "engine_harness.h"
#include "protocol/commands.h"
#include "protocol/frame.h"
#include "support/hex.h"
#ifdef __linux__
#include "support/thread_probe.h"
#endif
#include "support/wait_for.h"

namespace tellwick::testing {
namespace {

using Ms = std::chrono::milliseconds;

Ms ClockMs(Clock::TimePoint from, Clock::TimePoint to) {
    return std::chrono::duration_cast<Ms>(to - from);
}

TEST(PhaseMachine, StartWithoutImageOnlyAsksForAFile) {
    EngineHarness h;
    h.engine.StartUpdate();
    EXPECT_EQ(h.bridge.ops(), std::vector<std::string>{"ShowMessage Please choose program file"});
    EXPECT_EQ(h.bridge.last("ShowMessage")->value, static_cast<int>(MessageIcon::WarningIcon));
    EXPECT_FALSE(h.engine.running());
    EXPECT_FALSE(h.engine.sender_running());  // no thread is left that could send
    EXPECT_EQ(h.port.count(), 0u);
    // A timer expiry changes nothing either: no update runs.
    h.engine.OnUpdateTimer();
    EXPECT_EQ(h.bridge.calls().size(), 1u);
}

TEST(PhaseMachine, StopWithoutUpdateDoesNothing) {
    EngineHarness h;
    h.LoadImage(TestImage(10));
    h.engine.StopUpdate();
    EXPECT_TRUE(h.bridge.calls().empty());
}

TEST(PhaseMachine, WholeRoadSendsEachRequestExactlyAndEndsWithDone) {
    EngineHarness h;
    h.LoadImage(TestImage(300));
    h.bridge.target = 1;
    h.UseDevice({});
    h.engine.StartUpdate();
    ASSERT_TRUE(h.bridge.WaitForMessages(1, 10s));
    ASSERT_TRUE(h.bridge.WaitFor([](const BridgeCall& c) { return c.text == "0%"; }, 10s));
    h.receiver.WaitIdle();

    const auto frames = h.port.frames();
    EXPECT_EQ(CommandRuns(frames), "01 22 03 0F 04 05");
    std::map<std::uint8_t, std::string> seen;
    for (const auto& f : frames) {
        if (f.command() != command::kProgramBlock)
            seen[f.command()] = Hex(f.bytes);
    }
    EXPECT_EQ(seen[0x01], "AA BB 01 00 01 00 11");
    EXPECT_EQ(seen[0x22], "AA BB 22 00 01 01 33");
    EXPECT_EQ(seen[0x03], "AA BB 03 00 01 00 13");
    EXPECT_EQ(seen[0x0F], "AA BB 0F 00 03 06 02 00 19");
    // The header: size 300, then its CRC and check byte.
    const auto header = FromHex(seen[0x04]);
    ASSERT_EQ(header.size(), 12u);
    EXPECT_EQ(Hex(std::span(header).first(9)), "AA BB 04 00 06 00 00 01 2C");
    EXPECT_EQ(Crc16(std::span(header).first(9)), header[9] << 8 | header[10]);
    EXPECT_EQ(CheckByte(std::span(header).first(11)), header[11]);
    const auto acks = std::count_if(frames.begin(), frames.end(),
                                    [](const SentFrame& f) { return f.command() == 0x0F; });
    EXPECT_EQ(acks, 1);
    std::vector<int> numbers;
    for (const auto& b : h.blocks()) numbers.push_back(b.block());
    EXPECT_EQ(numbers, (std::vector<int>{0, 1, 2}));

    // Start, then the DoneNotice's sequence, in order.
    const auto ops = h.bridge.ops();
    ASSERT_GE(ops.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(ops.begin(), ops.begin() + 3),
              (std::vector<std::string>{"ApplyControls UpdateStarted", "StartUpdateTimer 10",
                                        "SetStatusText Reset"}));
    const std::vector<std::string> tail{
        "SetPercentText 100%", "SetProgress 100", "SetPercentText 100%", "ApplyControls UpdateDone",
        "ShowMessage Done",    "SetProgress 0",   "SetPercentText 0%"};
    EXPECT_EQ(std::vector<std::string>(ops.end() - 7, ops.end()), tail);
    EXPECT_EQ(h.engine.phase(), UpdatePhase::Done);
    EXPECT_FALSE(h.engine.running());
    EXPECT_FALSE(h.engine.sender_running());
    // The DoneNotice's effects come from the receive thread.
    EXPECT_EQ(h.bridge.last("ShowMessage")->thread, h.receiver.id());
}

TEST(PhaseMachine, RepeatsEachRequestOnItsPause) {
    EngineHarness h(10);
    h.LoadImage(TestImage(10));
    h.engine.StartUpdate();
    ASSERT_TRUE(h.port.WaitForCount(4));
    h.Deliver(StatusReply(subcode::kReset));
    ASSERT_TRUE(h.port.WaitForCount(h.port.count() + 4));
    h.Deliver(StatusReply(subcode::kSelectTarget));
    ASSERT_TRUE(h.WaitForPhase(UpdatePhase::Erase));
    ASSERT_TRUE(h.port.WaitForCount(h.port.count() + 4));
    h.engine.StopUpdate();

    // Successive frames of one phase lie at least the pause plus the transmit pause apart.
    const auto frames = h.port.frames();
    const std::map<int, Ms> gap{{0x01, 15ms}, {0x22, 15ms}, {0x03, 30ms}};
    for (std::size_t i = 1; i < frames.size(); ++i) {
        if (frames[i].command() != frames[i - 1].command())
            continue;
        EXPECT_GE(ClockMs(frames[i - 1].at, frames[i].at), gap.at(frames[i].command()))
            << "frame " << i;
    }
}

TEST(PhaseMachine, TargetByteIsTakenWhenEachSelectTargetIsBuilt) {
    const std::vector<std::pair<int, std::string>> cases{{0, "AA BB 22 00 01 00 32"},
                                                         {1, "AA BB 22 00 01 01 33"},
                                                         {2, "AA BB 22 00 01 02 30"},
                                                         {-1, "AA BB 22 00 01 02 30"},
                                                         {7, "AA BB 22 00 01 02 30"}};
    EngineHarness h;
    h.LoadImage(TestImage(10));
    h.engine.StartUpdate();
    h.Deliver(StatusReply(subcode::kReset));
    for (const auto& [index, frame] : cases) {
        // The combo changes while the update is in Connecting.
        h.bridge.target.store(index);
        const auto expected = FromHex(frame);
        ASSERT_TRUE(h.port.WaitFor([&](const SentFrame& f) { return f.bytes == expected; }, 10s,
                                   h.port.count() + 1))
            << "target index " << index;
    }
    // The sender asked for the index from its own thread, at every SelectTarget.
    const auto asks = h.bridge.calls("GetTargetIndex");
    EXPECT_GE(asks.size(), cases.size());
    for (const auto& c : asks) EXPECT_NE(c.thread, std::this_thread::get_id());
}

// The pause after the target's answer is the sender's: the receive thread records the
// answer and goes on reading, SelectTarget goes on for 1,000 ms, then Erase begins.
TEST(PhaseMachine, SelectTargetReplyStartsEraseOneSecondLaterAndASecondOneDoesNotPause) {
    EngineHarness h(10);
    h.LoadImage(TestImage(10));
    h.engine.StartUpdate();
    h.Deliver(StatusReply(subcode::kReset));
    ASSERT_TRUE(h.port.WaitFor([](const SentFrame& f) { return f.command() == 0x22; }));

    const auto replyAt = h.clock.Now();
    h.Deliver(StatusReply(subcode::kSelectTarget));
    EXPECT_LT(ClockMs(replyAt, h.clock.Now()), 500ms) << "the receive thread paused";
    ASSERT_TRUE(h.port.WaitFor([](const SentFrame& f) { return f.command() == 0x03; }));
    EXPECT_EQ(h.engine.phase(), UpdatePhase::Erase);
    // SelectTarget went on during the pause; EraseRequest only after it.
    const auto frames = h.port.frames();
    bool selectDuringPause = false;
    for (const auto& f : frames) {
        if (f.command() == 0x22 && f.at > replyAt + 500ms)
            selectDuringPause = true;
        if (f.command() == 0x03) {
            EXPECT_GE(ClockMs(replyAt, f.at), 1000ms);
            EXPECT_LT(ClockMs(replyAt, f.at), 1600ms);
        }
    }
    EXPECT_TRUE(selectDuringPause);

    // Already in Erase: the reply is dropped at once.
    h.Deliver(StatusReply(subcode::kSelectTarget));  // returns once it has been handled
    // The second of waiting before Erase is counted by the sender, never slept by a thread.
    EXPECT_EQ(h.clock.WaitsOf(1000ms), 0) << "a thread paused for the reply";
    EXPECT_EQ(h.engine.phase(), UpdatePhase::Erase);
}

// A reply counts only in its turn: a late answer to the reset request during Erase moves
// nothing back, and EraseRequest goes on.
TEST(PhaseMachine, LateResetReplyDuringEraseChangesNothing) {
    EngineHarness h;
    h.LoadImage(TestImage(10));
    h.engine.StartUpdate();
    ASSERT_TRUE(h.port.WaitForCount(1));
    h.Deliver(StatusReply(subcode::kReset));
    h.Deliver(StatusReply(subcode::kSelectTarget));
    ASSERT_TRUE(h.port.WaitFor([](const SentFrame& f) { return f.command() == 0x03; }));
    h.Deliver(StatusReply(subcode::kReset));
    EXPECT_EQ(h.engine.phase(), UpdatePhase::Erase);
    const std::size_t from = h.port.count();
    ASSERT_TRUE(h.port.WaitForCount(from + 3));
    h.engine.StopUpdate();
    const auto frames = h.port.frames();
    EXPECT_EQ(frames.back().command(), 0x03);
    EXPECT_EQ(CommandRuns(frames), "01 22 03");
}

TEST(PhaseMachine, ReadyNoticeIsAnsweredOnceAfterHalfASecondThenHeadersFollow) {
    // Twice real speed: a loaded machine's stall of 100 ms is 200 ms here, within the margins.
    EngineHarness h(2);
    h.LoadImage(TestImage(1000));
#ifdef __linux__
    const auto before = ThreadsBeforeWorkers();
#endif
    h.engine.StartUpdate();
    h.Deliver(StatusReply(subcode::kReset));
    h.Deliver(StatusReply(subcode::kSelectTarget));
    ASSERT_TRUE(h.WaitForPhase(UpdatePhase::Erase));
    h.Deliver(StatusReply(subcode::kErase));
    EXPECT_EQ(h.engine.phase(), UpdatePhase::EraseDone);
    const std::size_t eraseDoneFrom = h.port.count();
    // Nothing goes out in EraseDone: the notice comes once the sender is held in its wait for
    // it, on a lock and not in a pause, where a sender that went on turning never stays.
    const auto held = [&] {
#ifdef __linux__
        return h.clock.pausing() == 0 && NewThreadsWaitForAnEvent(before);
#else
        return h.clock.pausing() == 0;  // where the kernel does not show the lock
#endif
    };
    ASSERT_TRUE(WaitFor(held, 10s)) << "the sender went on turning in EraseDone";

    const auto readyAt = h.clock.Now();
    h.Deliver(ReadyNotice());
    EXPECT_LT(ClockMs(readyAt, h.clock.Now()), 250ms) << "the receive thread paused";
    ASSERT_TRUE(h.WaitForPhase(UpdatePhase::StartProgram));
    ASSERT_TRUE(
        h.port.WaitFor([](const SentFrame& f) { return f.command() == 0x0F; }, 20s, eraseDoneFrom));
    // Before the answer, at most the EraseRequest that was on its way when the reply came.
    const auto erasing = h.port.frames();
    std::size_t quiet = eraseDoneFrom;
    while (erasing[quiet].command() != 0x0F) ++quiet;
    EXPECT_LE(quiet - eraseDoneFrom, 1u);
    for (std::size_t i = eraseDoneFrom; i < quiet; ++i) EXPECT_EQ(erasing[i].command(), 0x03);
    ASSERT_TRUE(h.port.WaitForCount(quiet + 3, 20s));
    h.engine.StopUpdate();
    const auto frames = h.port.frames();
    ASSERT_GE(frames.size(), quiet + 3);
    EXPECT_EQ(Hex(frames[quiet].bytes), "AA BB 0F 00 03 06 02 00 19");
    EXPECT_GE(ClockMs(readyAt, frames[quiet].at), 510ms);
    // One pause before each header, and perhaps the next header's already; the answer's own
    // pause is what is left of the half second once the sender has seen the notice.
    EXPECT_GE(h.clock.WaitsOf(500ms), 2);
    EXPECT_LE(h.clock.WaitsOf(500ms), 3);
    // Headers about every 510 ms, the first 510 ms after the phase was entered.
    EXPECT_EQ(Hex(frames[quiet + 1].bytes), "AA BB 04 00 06 00 00 03 E8 A7 60 3F");
    EXPECT_GE(ClockMs(frames[quiet].at, frames[quiet + 1].at), 510ms);
    EXPECT_GE(ClockMs(frames[quiet + 1].at, frames[quiet + 2].at), 510ms);
    EXPECT_EQ(frames[quiet + 2].bytes, frames[quiet + 1].bytes);
}

// The timer names each phase; after the last acceptance it names the wait for the device's
// confirmation, never "Done", and goes on until the DoneNotice.
TEST(PhaseMachine, TimerShowsEachPhaseAndTheWaitForTheDoneNotice) {
    EngineHarness h;
    h.LoadImage(TestImage(1));
    h.engine.StartUpdate();
    h.engine.OnUpdateTimer();
    EXPECT_EQ(h.bridge.status_text(), "Reset");
    h.Deliver(StatusReply(subcode::kReset));
    h.engine.OnUpdateTimer();
    EXPECT_EQ(h.bridge.status_text(), "Connecting");
    h.Deliver(StatusReply(subcode::kSelectTarget));
    ASSERT_TRUE(h.WaitForPhase(UpdatePhase::Erase));
    h.engine.OnUpdateTimer();
    EXPECT_EQ(h.bridge.status_text(), "Erase");
    h.Deliver(StatusReply(subcode::kErase));
    h.engine.OnUpdateTimer();
    EXPECT_EQ(h.bridge.status_text(), "Erase done");
    h.Deliver(ReadyNotice());
    ASSERT_TRUE(h.WaitForPhase(UpdatePhase::StartProgram));
    h.engine.OnUpdateTimer();
    EXPECT_EQ(h.bridge.status_text(), "Start to program");
    h.Deliver(StatusReply(subcode::kProgramHeader));
    ASSERT_TRUE(h.port.WaitFor([](const SentFrame& f) { return f.command() == 0x05; }));
    h.Deliver(BlockAck(kBlockAccepted, 0));
    ASSERT_TRUE(WaitFor([&] { return h.engine.waiting().what == UpdateWait::DoneNotice; }, 10s));
    h.bridge.Clear();
    h.engine.OnUpdateTimer();
    EXPECT_EQ(h.bridge.status_text(), "Waiting for the device to confirm");
    EXPECT_TRUE(h.bridge.calls("StopUpdateTimer").empty());
    EXPECT_EQ(h.engine.phase(), UpdatePhase::Programming);
    EXPECT_TRUE(h.engine.running());
    // The device confirms: only now the phase is Done.
    h.Deliver(DoneNotice());
    EXPECT_EQ(h.engine.phase(), UpdatePhase::Done);
    EXPECT_EQ(h.bridge.texts("ShowMessage"), std::vector<std::string>{"Done"});
}

// No DoneNotice within its bound: the engine fails the update, with the reason.
TEST(PhaseMachine, NoDoneNoticeWithinItsBoundFailsTheUpdate) {
    EngineHarness h;
    h.LoadImage(TestImage(300));
    h.engine.SetDoneNoticeTimeout(2s);
    DeviceScript script;
    script.send_done = false;
    h.UseDevice(script);
    h.engine.StartUpdate();
    ASSERT_TRUE(h.bridge.WaitForMessages(1, 10s));
    const std::string reason =
        "Every block was accepted (3 of 3), but the device never confirmed the update: no "
        "DoneNotice within 2 s.";
    EXPECT_EQ(h.bridge.texts("ShowMessage"),
              std::vector<std::string>{reason +
                                       " The firmware was not completely written; run the update "
                                       "again."});
    EXPECT_EQ(h.bridge.status_text(), reason);
    EXPECT_FALSE(h.engine.running());
    EXPECT_EQ(h.bridge.texts("ApplyControls").back(), "UpdateStopped");
    ASSERT_TRUE(WaitFor([&] { return !h.engine.sender_running(); }, 10s));
}

TEST(PhaseMachine, BlinkCounterAlternatesAndIsNeverReset) {
    EngineHarness h;
    h.LoadImage(TestImage(300));
    std::vector<std::string> shown;
    auto expire = [&](int times) {
        for (int i = 0; i < times; ++i) {
            h.bridge.Clear();
            h.engine.OnUpdateTimer();
            ASSERT_EQ(h.bridge.calls("StartUpdateTimer").size(), 1u);
            EXPECT_EQ(h.bridge.last("StartUpdateTimer")->value, 500);
            shown.push_back(h.bridge.status_text());
        }
    };
    h.engine.StartUpdate();
    h.WalkTo(UpdatePhase::Programming);
    expire(3);
    h.engine.StopUpdate();
    h.engine.StartUpdate();
    h.WalkTo(UpdatePhase::Programming);
    expire(2);
    h.engine.StopUpdate();
    // The first Programming expiry after creation shows the empty text; the second update
    // goes on from where the first stopped.
    EXPECT_EQ(shown, (std::vector<std::string>{"", "programing", "", "programing", ""}));
}

// Stop in each phase: nothing is sent after it returns, the display goes back to 0, the phase
// stays, and a new Start begins at Reset with block 0.
class StopInPhase : public ::testing::TestWithParam<UpdatePhase> {};

TEST_P(StopInPhase, SendsNothingAfterStopAndStartsAfresh) {
    const UpdatePhase target = GetParam();
    EngineHarness h;
    h.LoadImage(TestImage(1000));
    h.engine.StartUpdate();
    const std::vector<std::vector<std::uint8_t>> road{
        StatusReply(subcode::kReset), StatusReply(subcode::kSelectTarget),
        StatusReply(subcode::kErase), ReadyNotice(), StatusReply(subcode::kProgramHeader)};
    for (const auto& reply : road) {
        if (h.engine.phase() == target)
            break;
        h.Deliver(reply);
        // The pauses after the target's answer and the ReadyNotice are the sender's.
        ASSERT_TRUE(WaitFor([&] { return h.engine.waiting().what != UpdateWait::None; }, 10s));
    }
    if (target == UpdatePhase::Programming) {
        ASSERT_TRUE(h.port.WaitFor([](const SentFrame& f) { return f.block() == 0; }));
        h.Deliver(BlockAck(kBlockAccepted, 0));
        ASSERT_TRUE(h.port.WaitFor([](const SentFrame& f) { return f.block() == 1; }));
    } else if (target != UpdatePhase::EraseDone) {
        ASSERT_TRUE(h.port.WaitForCount(h.port.count() + 1));
    }
    ASSERT_EQ(h.engine.phase(), target);

    h.bridge.Clear();
    h.engine.StopUpdate();
    const std::size_t sent = h.port.count();
    EXPECT_FALSE(h.engine.sender_running());
    EXPECT_EQ(h.bridge.ops(),
              (std::vector<std::string>{"SetStatusText Stop", "StopUpdateTimer", "SetProgress 0",
                                        "SetPercentText 0%", "ApplyControls UpdateStopped"}));
    // The sender has ended, and the receive thread sends only in answer to a device frame.
    EXPECT_EQ(h.port.count(), sent);
    EXPECT_EQ(h.engine.phase(), target);
    EXPECT_FALSE(h.engine.running());

    h.UseDevice({});
    h.engine.StartUpdate();
    ASSERT_TRUE(h.port.WaitFor([](const SentFrame& f) { return f.command() == 0x05; }, 10s, sent));
    const auto frames = h.port.frames();
    EXPECT_EQ(frames[sent].command(), command::kResetRequest);
    for (std::size_t i = sent; i < frames.size(); ++i) {
        if (frames[i].command() == 0x05) {
            EXPECT_EQ(frames[i].block(), 0);
            break;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EachPhase, StopInPhase,
                         ::testing::Values(UpdatePhase::Reset, UpdatePhase::Connecting,
                                           UpdatePhase::Erase, UpdatePhase::EraseDone,
                                           UpdatePhase::StartProgram, UpdatePhase::Programming));

TEST(PhaseMachine, CloseDuringUpdateSendsNothingMoreButTheTimerGoesOn) {
    EngineHarness h;
    h.LoadImage(TestImage(1000));
    h.engine.StartUpdate();
    h.WalkTo(UpdatePhase::Programming);
    ASSERT_TRUE(h.port.WaitFor([](const SentFrame& f) { return f.command() == 0x05; }));
    h.engine.StopSenderThread();  // what Close does before it closes the port
    const std::size_t sent = h.port.count();
    EXPECT_TRUE(h.engine.running());
    h.Deliver(BlockAck(kBlockAccepted, 0));  // returns once handled; the sender has ended
    EXPECT_EQ(h.port.count(), sent);
    EXPECT_EQ(h.engine.phase(), UpdatePhase::Programming);
    h.bridge.Clear();
    h.engine.OnUpdateTimer();
    h.engine.OnUpdateTimer();
    EXPECT_EQ(h.bridge.texts("SetStatusText").size(), 2u);
    EXPECT_TRUE(h.bridge.calls("StopUpdateTimer").empty());
}

// Only the engine's judgement of a running update shows "Done": a DoneNotice that ends no
// update moves and shows nothing.
TEST(PhaseMachine, DoneNoticeWithoutUpdateShowsNothing) {
    EngineHarness h;
    h.receiver.Push(DoneNotice());
    ASSERT_TRUE(h.receiver.WaitIdle());
    EXPECT_TRUE(h.bridge.ops().empty());
    EXPECT_EQ(h.engine.phase(), UpdatePhase::Reset);
    EXPECT_FALSE(h.engine.running());
    EXPECT_EQ(h.port.count(), 0u);
}

struct ReplyPauseCase {
    const char* label;
    UpdatePhase awaiting;  // the phase that awaits the reply
    std::vector<std::uint8_t> reply;
    std::chrono::milliseconds pause;  // the reply's pause
};

void PrintTo(const ReplyPauseCase& c, std::ostream* os) {
    *os << c.label;
}

class StopInReplyPause : public ::testing::TestWithParam<ReplyPauseCase> {};

// Real time: the reply pauses last a second and half a second. Stop ends them at once; the
// reply is abandoned (no EraseDoneAck, no phase), and a Start right after begins at Reset.
TEST_P(StopInReplyPause, EndsItAndTheReplyIsAbandoned) {
    EngineHarness h(1);
    h.LoadImage(TestImage(1000));
    h.engine.StartUpdate();
    h.WalkTo(GetParam().awaiting);
    h.receiver.Push(GetParam().reply);
    // The reply has been handled: the sender's wait on it is under way.
    ASSERT_TRUE(h.receiver.WaitIdle());
    const auto before = std::chrono::steady_clock::now();
    h.engine.StopUpdate();
    ASSERT_TRUE(h.receiver.WaitIdle());
    // Well under the pause, with room for a busy machine.
    EXPECT_LT(std::chrono::steady_clock::now() - before, GetParam().pause * 3 / 4);
    const std::size_t sent = h.port.count();
    h.engine.StartUpdate();
    ASSERT_TRUE(h.port.WaitFor(
        [](const SentFrame& f) { return f.command() == command::kResetRequest; }, 10s, sent));
    h.engine.StopUpdate();
    EXPECT_EQ(h.engine.phase(), UpdatePhase::Reset);
    const auto frames = h.port.frames();
    for (std::size_t i = sent; i < frames.size(); ++i)
        EXPECT_EQ(frames[i].command(), command::kResetRequest) << "frame " << i;
    for (const auto& f : frames)
        EXPECT_NE(f.command(), command::kEraseDoneAck) << "sent after its Stop";
}

INSTANTIATE_TEST_SUITE_P(
    Replies, StopInReplyPause,
    ::testing::Values(ReplyPauseCase{"target_reply", UpdatePhase::Connecting,
                                     StatusReply(subcode::kSelectTarget), 1000ms},
                      ReplyPauseCase{"ready_notice", UpdatePhase::EraseDone, ReadyNotice(), 500ms}),
    [](const auto& info) { return std::string(info.param.label); });

// The "Done" box holds nothing: an update started while it is up hears the device at once,
// and the box's end, which belongs to the first update, leaves the second running.
TEST(PhaseMachine, RepliesAreReadWhileTheDoneBoxIsUp) {
    EngineHarness h;
    h.LoadImage(TestImage(200));
    h.UseDevice({});
    h.bridge.HoldMessages(true);
    h.engine.StartUpdate();
    ASSERT_TRUE(h.bridge.WaitForMessages(1, 10s));
    DeviceScript silent;
    silent.answer = false;
    h.UseDevice(silent);
    h.engine.StartUpdate();
    h.receiver.Push(StatusReply(subcode::kReset));
    EXPECT_TRUE(h.WaitForPhase(UpdatePhase::Connecting, 5s)) << "the reply waited behind the box";

    const std::string percent_before = h.bridge.last("SetPercentText")->text;
    h.bridge.DismissMessage();
    EXPECT_TRUE(h.engine.running());
    EXPECT_TRUE(h.engine.sender_running());
    EXPECT_EQ(h.bridge.last("SetPercentText")->text, percent_before);
    h.bridge.Clear();
    h.engine.OnUpdateTimer();
    EXPECT_EQ(h.bridge.status_text(), "Connecting");
    h.engine.StopUpdate();
    EXPECT_EQ(h.bridge.texts("SetStatusText").back(), "Stop");
    EXPECT_FALSE(h.engine.sender_running());  // nothing is left that could send
}

TEST(PhaseMachine, RepliesNoUpdateAwaitsMoveNothingAndTheReceiveThreadStopsAtOnce) {
    // The receive thread never pauses for a reply: one that no update awaits moves nothing.
    {
        EngineHarness h(1);
        h.receiver.Push(StatusReply(subcode::kSelectTarget));
        ASSERT_TRUE(h.receiver.WaitIdle());  // handled: no update awaits it
        const auto before = std::chrono::steady_clock::now();
        h.receiver.Stop();
        EXPECT_LT(std::chrono::steady_clock::now() - before, 900ms);
        EXPECT_EQ(h.engine.phase(), UpdatePhase::Reset);
    }
    {
        EngineHarness h(1);
        h.receiver.Push(ReadyNotice());
        ASSERT_TRUE(h.receiver.WaitIdle());  // handled: no update awaits it
        h.receiver.Stop();
        EXPECT_EQ(h.port.count(), 0u);
        EXPECT_EQ(h.engine.phase(), UpdatePhase::Reset);
    }
}

TEST(PhaseMachine, StopEndsTheSenderWithinItsLongPauses) {
    // Real time: a stop must not wait out the 500 ms header pause nor an acknowledgement.
    EngineHarness h(1);
    h.LoadImage(TestImage(1000));
    h.engine.StartUpdate();
    h.WalkTo(UpdatePhase::StartProgram);
    // The sender is inside the header's pause (500 ms) once it has begun it.
    ASSERT_TRUE(h.clock.WaitForWaitsOf(500ms, 1, 10s));
    auto before = std::chrono::steady_clock::now();
    h.engine.StopSenderThread();
    EXPECT_LT(std::chrono::steady_clock::now() - before, 300ms);

    h.engine.StartUpdate();
    h.WalkTo(UpdatePhase::Programming);
    ASSERT_TRUE(h.port.WaitFor([](const SentFrame& f) { return f.command() == 0x05; }));
    // Inside the wait for block 0's answer (the harness waits an hour for it).
    ASSERT_TRUE(h.clock.WaitForWaitsOf(std::chrono::hours(1), 1, 10s));
    before = std::chrono::steady_clock::now();
    h.engine.StopUpdate();
    EXPECT_LT(std::chrono::steady_clock::now() - before, 300ms);
    EXPECT_FALSE(h.engine.sender_running());
}

}  // namespace
}  // namespace tellwick::testing
