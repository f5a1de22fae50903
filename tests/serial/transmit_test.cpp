// The transmit path: whole frames after the pause, one writer at a time, and nothing sent
// without a port or after a stop.
#include <termios.h>

#include <future>
#include <mutex>
#include <optional>
#include <stop_token>

#include "core/worker_stop.h"
#include "engine/failure_text.h"
#include "link_fixture.h"
#include "serial/posix/serial_link_posix.h"
#include "support/fake_output_queue.h"
#include "support/probe_clock.h"
#include "support/thread_probe.h"
#include "support/write_pause_clock.h"

namespace tellwick::testing {
namespace {

std::vector<std::uint8_t> Filled(std::size_t size, std::uint8_t first) {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(first + i);
    return bytes;
}

TEST_F(LinkTest, TransmittedBytesArriveWholeAfterThePause) {
    LineRecorder recorder;
    link.SetObserver(&recorder);
    OpenOnPty();
    const auto frame = Filled(138, 0xAA);

    const auto start = std::chrono::steady_clock::now();
    const auto written = link.Transmit(frame).written;
    const auto took = std::chrono::steady_clock::now() - start;

    EXPECT_EQ(written, frame.size());
    EXPECT_GE(took, 10ms);
    EXPECT_EQ(Hex(pty.Receive(frame.size(), 5s)), Hex(frame));
    EXPECT_TRUE(pty.Receive(1, 50ms).empty());
    EXPECT_EQ(recorder.sent(), std::vector<std::vector<std::uint8_t>>{frame});
}

TEST_F(LinkTest, TwoThreadsTransmittingGiveTwoWholeFrames) {
    OpenOnPty();
    const auto a = Filled(1000, 0x00);
    const auto b = Filled(1000, 0x80);
    std::atomic<int> ready{0};
    auto send = [&](const std::vector<std::uint8_t>& frame) {
        ++ready;
        while (ready.load() < 2) std::this_thread::yield();
        return link.Transmit(frame).written;
    };

    const auto start = std::chrono::steady_clock::now();
    std::uint32_t written_a = 0, written_b = 0;
    {
        std::jthread ta([&] { written_a = send(a); });
        std::jthread tb([&] { written_b = send(b); });
    }
    const auto took = std::chrono::steady_clock::now() - start;

    EXPECT_EQ(written_a, a.size());
    EXPECT_EQ(written_b, b.size());
    const auto line = pty.Receive(a.size() + b.size(), 5s);
    ASSERT_EQ(line.size(), a.size() + b.size());
    EXPECT_TRUE(pty.Receive(1, 50ms).empty());
    const std::vector<std::uint8_t> first(line.begin(), line.begin() + 1000);
    const std::vector<std::uint8_t> second(line.begin() + 1000, line.end());
    EXPECT_TRUE((first == a && second == b) || (first == b && second == a));
    // Each writer pauses within its own turn, so the frames stand a pause apart.
    EXPECT_GE(took, 20ms);
}

TEST_F(LinkTest, TransmitWithoutAPortSendsNothing) {
    const std::vector<std::uint8_t> frame = {0xAA, 0xBB, 0x01, 0x00, 0x01, 0x00, 0x11};
    EXPECT_EQ(link.Transmit(frame).end, WriteEnd::NoPort);

    OpenOnPty();
    ASSERT_TRUE(link.ClosePort());
    EXPECT_EQ(link.Transmit(frame).end, WriteEnd::NoPort);

    EXPECT_TRUE(pty.Receive(1, 100ms).empty());
}

TEST_F(LinkTest, TransmitRefusesAFrameLongerThanAWriteCount) {
    OpenOnPty();
    EXPECT_EQ(link.Transmit(std::vector<std::uint8_t>(65'536, 0x55)).written, 0u);
    EXPECT_TRUE(pty.Receive(1, 100ms).empty());
}

TEST_F(LinkTest, AWorkerAskedToStopSendsNothing) {
    OpenOnPty();
    std::uint32_t written = 99;
    std::jthread worker([&](std::stop_token stop) {
        ScopedStopToken published(stop);
        while (!stop.stop_requested()) std::this_thread::yield();
        written = link.Transmit(std::vector<std::uint8_t>{0xAA, 0xBB}).written;
    });
    worker.request_stop();
    worker.join();

    EXPECT_EQ(written, 0u);
    EXPECT_TRUE(pty.Receive(1, 100ms).empty());
}

TEST_F(LinkTest, AWriterWaitingForRoomEndsOnItsStop) {
    OpenOnPty();
    // The device side reads nothing, so the line fills long before 65,535 bytes are out.
    const auto frame = Filled(65'535, 0);
    std::atomic<std::uint32_t> written{0};
    std::atomic<bool> done{false};
    std::atomic<pid_t> writer{0};
    std::jthread worker([&](std::stop_token stop) {
        writer = CurrentThreadId();
        ScopedStopToken published(stop);
        written = link.Transmit(frame).written;
        done = true;
    });
    // The writer waits in its poll for room that never comes.
    while (writer.load() == 0) std::this_thread::yield();
    ASSERT_TRUE(WaitUntilThreadWaitsForReadiness(writer.load(), 10s)) << "done: " << done.load();
    ASSERT_FALSE(done.load()) << "the line took the whole frame; nothing here to wait for";

    const auto start = std::chrono::steady_clock::now();
    worker.request_stop();
    worker.join();

    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    EXPECT_GT(written.load(), 0u);
    EXPECT_LT(written.load(), frame.size());
    // The next writer is not kept waiting by the one that gave up.
    pty.Receive(frame.size(), 300ms);
    EXPECT_EQ(link.Transmit(std::vector<std::uint8_t>{0xAA}).written, 1u);
}

// A frame sent for an answer is Sent once the driver holds it. A frame after it waits until
// it has left the line, so that the two stand the pause apart; a block that never leaves (a
// UART whose line is held) keeps the next frame out, which ends at its bound.
TEST_F(LinkTest, AFrameAfterOneLeftWithTheDriverWaitsUntilThatOneHasLeft) {
    FakeOutputQueue queue;
    SetSystemCalls(link, FakeOutputQueue::Calls());
    link.SetWriteMargin(300ms);
    OpenOnPty();
    const auto block = Filled(138, 0x10);
    const std::vector<std::uint8_t> version{0xAA, 0xBB, 0x88, 0x01, 0x00, 0x98};
    queue.Hold(138);

    WriteResult answered, after;
    std::jthread([&](std::stop_token stop) {
        ScopedStopToken published(stop);
        answered = link.TransmitAnswered(block, std::nullopt);
    }).join();
    EXPECT_EQ(answered.end, WriteEnd::Sent) << "held up by the driver's queue";
    EXPECT_TRUE(link.OutputWaiting());
    EXPECT_EQ(Hex(pty.Receive(block.size(), 5s)), Hex(block));
    std::jthread([&](std::stop_token stop) {
        ScopedStopToken published(stop);
        after = link.Transmit(version);
    }).join();
    EXPECT_EQ(after.end, WriteEnd::Held);
    EXPECT_TRUE(pty.Receive(1, 100ms).empty()) << "the request went out behind the block";

    // Once the block has left, the next frame goes.
    queue.Hold(0);
    EXPECT_FALSE(link.OutputWaiting());
    std::jthread([&](std::stop_token stop) {
        ScopedStopToken published(stop);
        after = link.Transmit(version);
    }).join();
    EXPECT_EQ(after.end, WriteEnd::Sent);
    EXPECT_EQ(Hex(pty.Receive(version.size(), 5s)), Hex(version));
}

// After the answer to a block, the pause before the next block counts from that answer: a
// sender woken when the pause is over pauses no more, one woken sooner pauses what is left.
// A frame of any other kind written in between has its own pause counted again.
TEST_F(LinkTest, ThePauseBeforeABlockCountsFromTheAnswerToTheBlockBefore) {
    ProbeClock clock(1.0);
    SerialLink paced{bridge, parser, clock};
    bridge.port_text = pty.path();
    paced.OpenPort();
    ASSERT_TRUE(paced.IsOpen()) << Messages();
    const auto block = Filled(138, 0x20);
    const std::vector<std::uint8_t> version{0xAA, 0xBB, 0x88, 0x01, 0x00, 0x98};
    const auto send = [&](auto&& write) {
        WriteResult result;
        std::jthread([&](std::stop_token stop) {
            ScopedStopToken published(stop);
            result = write();
        }).join();
        return result;
    };

    EXPECT_TRUE(send([&] { return paced.TransmitAnswered(block, std::nullopt); }).sent());
    EXPECT_EQ(clock.WaitsOf(10ms), 1) << "the first block pauses in full";

    // Its answer came 30 ms ago: nothing is left of the pause.
    auto answered = clock.Now() - 30ms;
    EXPECT_TRUE(send([&] { return paced.TransmitAnswered(block, answered); }).sent());
    EXPECT_EQ(clock.WaitsOf(10ms), 1);

    // Its answer came just now: the block still goes no sooner than 10 ms after it.
    answered = clock.Now();
    EXPECT_TRUE(send([&] { return paced.TransmitAnswered(block, answered); }).sent());
    EXPECT_GE(clock.Now() - answered, 10ms);
    EXPECT_EQ(clock.WaitsOf(10ms), 1);

    // Another frame since the last block: the pause is whole again, for both.
    EXPECT_TRUE(send([&] { return paced.Transmit(version); }).sent());
    EXPECT_EQ(clock.WaitsOf(10ms), 2);
    EXPECT_TRUE(send([&] { return paced.TransmitAnswered(block, clock.Now() - 30ms); }).sent());
    EXPECT_EQ(clock.WaitsOf(10ms), 3);
    EXPECT_EQ(pty.Receive(4 * block.size() + version.size(), 5s).size(),
              4 * block.size() + version.size());
    EXPECT_TRUE(paced.ClosePort());
}

// A device that never raises CTS holds the line so under hardware flow control; here the
// terminal side's output is suspended, which the kernel shows the same way: no room, ever.
class HeldLineTest : public LinkTest {
protected:
    void SetUp() override {
        bridge.port_text = pty.path();
        held.SetWriteMargin(kMargin);
        held.SetLineFailureHandler([this](const PortFailure& failure) {
            const std::lock_guard lock(failures_mutex);
            line_failures.push_back(failure);
        });
        held.OpenPort();
        ASSERT_TRUE(held.IsOpen()) << Messages();
        ASSERT_EQ(::tcflow(pty.terminal(), TCOOFF), 0);
    }
    void TearDown() override { ::tcflow(pty.terminal(), TCOON); }

    // The window's bound: this margin and a few times the frame's wire time, instead of 2 s.
    static constexpr auto kMargin = 5ms;
    WritePauseClock fast{1000};
    SerialLink held{bridge, parser, fast};
    const std::vector<std::uint8_t> version{0xAA, 0xBB, 0x88, 0x01, 0x00, 0x98};
    std::mutex failures_mutex;
    std::vector<PortFailure> line_failures;  // what the line failure handler was told
    std::optional<PortFailure> OnlyLineFailure() {
        const std::lock_guard lock(failures_mutex);
        if (line_failures.size() != 1)
            return std::nullopt;
        return line_failures.front();
    }
};

TEST_F(HeldLineTest, TheWindowThreadGivesUpNamingThePortAndLeavesNothingQueued) {
    // The window's thread is one that nothing can ask to stop.
    auto sent = std::async(std::launch::async, [&] { return held.Transmit(version).written; });
    const bool ended = sent.wait_for(10s) == std::future_status::ready;
    ::tcflow(pty.terminal(), TCOON);  // lets a write that never gave up finish
    ASSERT_TRUE(ended) << "the window's thread waited for good";

    EXPECT_EQ(sent.get(), 0u);
    EXPECT_TRUE(bridge.calls("ShowMessage").empty()) << "the link shows no box itself";
    const auto failure = OnlyLineFailure();
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->kind, PortFailureKind::NotTakingData);
    EXPECT_EQ(failure->port, pty.path());
    // The shortened bound, not the 2 s one, however busy the machine.
    EXPECT_GT(failure->waited.count(), 0.0);
    EXPECT_LT(failure->waited.count(), 1.0);
    const std::string detail = FailureDetail(*failure);
    EXPECT_EQ(FailureTitle(*failure), "The device is not taking data.");
    EXPECT_TRUE(detail.starts_with(pty.path() + " took no data for 0.")) << detail;
    EXPECT_TRUE(
        detail.ends_with(" s; hardware flow control (RTS/CTS) may be holding the "
                         "line. The request was abandoned."))
        << detail;
    EXPECT_TRUE(pty.Receive(1, 100ms).empty()) << "the abandoned request went out later";
    // The port stays open and takes the next frame once the line moves (from a worker: the
    // shortened bound is shorter than a busy machine's scheduling delays).
    std::uint32_t next = 0;
    std::jthread([&](std::stop_token stop) {
        ScopedStopToken published(stop);
        next = held.Transmit(version).written;
    }).join();
    EXPECT_EQ(next, version.size());
    EXPECT_EQ(Hex(pty.Receive(version.size(), 5s)), Hex(version));
}

// Get stays offered during an update: its request waits for the sender's write, which the
// line holds.
TEST_F(HeldLineTest, TheWindowThreadGivesUpBehindAWorkersWriteThatTheLineHolds) {
    std::jthread worker([&](std::stop_token stop) {
        ScopedStopToken published(stop);
        held.Transmit(Filled(138, 0x10));
    });
    ASSERT_TRUE(fast.WaitForWritePauses(1, 10s));
    auto sent = std::async(std::launch::async, [&] { return held.Transmit(version).written; });
    const bool ended = sent.wait_for(10s) == std::future_status::ready;
    worker.request_stop();
    ::tcflow(pty.terminal(), TCOON);
    ASSERT_TRUE(ended) << "the window's thread waited for good behind the worker";

    EXPECT_EQ(sent.get(), 0u);
    const auto failure = OnlyLineFailure();
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->kind, PortFailureKind::NotTakingData);
}

// The sender's ProgramBlock, or a reply's answer: the update judges the held write itself, so
// the link shows nothing and tells no handler.
TEST_F(HeldLineTest, AWorkerGivesUpAtTheSameBoundAndSaysTheLineHeldIt) {
    std::promise<WriteResult> result;
    auto ended = result.get_future();
    std::jthread worker([&](std::stop_token stop) {
        ScopedStopToken published(stop);
        result.set_value(held.Transmit(version));
    });
    const bool gave_up = ended.wait_for(10s) == std::future_status::ready;
    worker.request_stop();
    ASSERT_TRUE(gave_up) << "the worker waited for good";

    const WriteResult written = ended.get();
    EXPECT_EQ(written.end, WriteEnd::Held);
    EXPECT_EQ(written.written, 0u);
    EXPECT_GT(written.waited.count(), 0.0);
    EXPECT_LT(written.waited.count(), 0.1);
    EXPECT_TRUE(bridge.calls("ShowMessage").empty());
    const std::lock_guard lock(failures_mutex);
    EXPECT_TRUE(line_failures.empty()) << "the worker's caller judges it, not the handler";
    ::tcflow(pty.terminal(), TCOON);
    EXPECT_TRUE(pty.Receive(1, 100ms).empty()) << "the abandoned frame went out later";
}

TEST_F(HeldLineTest, AWorkerStoppedInAHeldWriteEndsAtOnceAndSaysSo) {
    held.SetWriteMargin(30s);
    std::promise<WriteResult> result;
    auto ended = result.get_future();
    std::jthread worker([&](std::stop_token stop) {
        ScopedStopToken published(stop);
        result.set_value(held.Transmit(Filled(138, 0x10)));
    });
    ASSERT_TRUE(fast.WaitForWritePauses(1, 10s));
    const auto start = std::chrono::steady_clock::now();
    worker.request_stop();
    ASSERT_EQ(ended.wait_for(5s), std::future_status::ready) << "the stop did not end the write";
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    EXPECT_EQ(ended.get().end, WriteEnd::Stopped);
}

// A reply handler's write that the line holds, and the sender waiting for its turn behind it:
// Close stops the sender first and joins it, so that wait must end on the sender's stop, or
// Close would wait for good.
TEST_F(HeldLineTest, AWorkerWaitingForItsTurnBehindAHeldWriteEndsAtOnceOnItsStop) {
    std::jthread holder([&](std::stop_token stop) {
        ScopedStopToken published(stop);
        held.Transmit(Filled(138, 0x10));
    });
    ASSERT_TRUE(fast.WaitForWritePauses(1, 10s));
    std::atomic<std::uint32_t> written{99};
    std::jthread waiter([&](std::stop_token stop) {
        ScopedStopToken published(stop);
        written = held.Transmit(version).written;
    });
    waiter.request_stop();
    auto joined = std::async(std::launch::async, [&] { waiter.join(); });
    const bool ended = joined.wait_for(5s) == std::future_status::ready;
    holder.request_stop();  // lets a waiter that never gave up have its turn
    joined.wait();
    ASSERT_TRUE(ended) << "the stopped worker waited for the held writer's turn";
    EXPECT_EQ(written.load(), 0u);
    EXPECT_FALSE(fast.WaitForWritePauses(2, 0ms)) << "the stopped worker began its frame";
}

}  // namespace
}  // namespace tellwick::testing
