// The receive thread: what it hands to the parser, how it ends on a stop, and what it does
// when the port goes away.

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

#include "core/worker_stop.h"
#include "link_fixture.h"
#include "support/thread_probe.h"

namespace tellwick::testing {
namespace {

struct QueuedCase {
    int replies;                      // 10 bytes each
    std::vector<std::size_t> chunks;  // as Feed receives them
};

void PrintTo(const QueuedCase& c, std::ostream* os) {
    *os << c.replies * 10 << " bytes";
}

class QueuedBytes : public LinkTest, public ::testing::WithParamInterface<QueuedCase> {};

TEST_P(QueuedBytes, AllReachTheParserInChunksOfAtMost1024) {
    LineRecorder recorder;
    recorder.HoldFirstChunk();
    link.SetObserver(&recorder);
    OpenOnPty();

    // Hold the receive thread inside a first byte while the rest queues up behind it.
    pty.Send(std::vector<std::uint8_t>{0x00});
    ASSERT_TRUE(recorder.WaitForFirstChunk(5s));
    std::vector<std::string> expected;
    const auto stream = NumberedReplies(GetParam().replies, &expected);
    pty.Send(stream);
    ASSERT_TRUE(pty.WaitQueuedAtTerminal(static_cast<int>(stream.size()), 5s));
    recorder.Release();

    ASSERT_TRUE(WaitForHandlerCalls(expected.size(), 5s))
        << handlers.calls().size() << " of " << expected.size() << " replies";
    EXPECT_EQ(handlers.calls(), expected);
    auto chunks = recorder.chunk_sizes();
    chunks.erase(chunks.begin());  // the byte that held the thread
    EXPECT_EQ(chunks, GetParam().chunks);
}

INSTANTIATE_TEST_SUITE_P(Sizes, QueuedBytes,
                         ::testing::Values(QueuedCase{30, {300}}, QueuedCase{150, {1024, 476}}));

TEST_F(LinkTest, AFrameSplitAcrossPassesIsCompleted) {
    LineRecorder recorder;
    link.SetObserver(&recorder);
    OpenOnPty();
    std::vector<std::string> expected;
    const auto frame = NumberedReplies(1, &expected);

    pty.Send(std::vector<std::uint8_t>(frame.begin(), frame.begin() + 4));
    ASSERT_TRUE(WaitFor([&] { return recorder.received().size() >= 4; }, 5s));
    pty.Send(std::vector<std::uint8_t>(frame.begin() + 4, frame.end()));

    ASSERT_TRUE(WaitForHandlerCalls(1, 5s));
    EXPECT_EQ(handlers.calls(), expected);
    EXPECT_GE(recorder.chunk_sizes().size(), 2u);
}

TEST_F(LinkTest, APeerThatGoesAwayIsReportedOnceAndTheLinkGoesQuiet) {
    std::atomic<int> reports{0};
    std::thread::id reported_on;
    link.SetPortLostHandler([&] {
        reported_on = std::this_thread::get_id();
        ++reports;
        bridge.PostToOwner([&] { link.ClosePort(); });
    });
    const int threads_before = static_cast<int>(ThreadsBeforeWorkers().size());
    OpenOnPty();

    pty.CloseDeviceSide();
    ASSERT_TRUE(bridge.WaitFor([](const BridgeCall& c) { return c.op == "PostToOwner"; }, 5s));
    EXPECT_NE(reported_on, std::this_thread::get_id());

    // The receive thread ends itself after the loss: once it is gone it can neither spin on the
    // dead line nor report the loss again.
    ASSERT_TRUE(WaitForThreadCount(threads_before, 10s)) << ThreadNames();
    EXPECT_EQ(reports.load(), 1);

    // The owner's close, on its own thread, after the receive thread has ended itself.
    EXPECT_EQ(bridge.RunPosted(), 1u);
    EXPECT_FALSE(link.IsOpen());
    EXPECT_EQ(bridge.last("ApplyControls")->text, "PortClosed");
    EXPECT_EQ(link.Transmit(std::vector<std::uint8_t>{1}).end, WriteEnd::NoPort);
    EXPECT_EQ(reports.load(), 1);
}

// The receive thread waits for bytes with no time-out: only the stop's wake can end that wait.
// (tellwick-bench prints how long a close takes.)
TEST_F(LinkTest, AStopOfTheReceiveThreadWaitingForBytesEndsIt) {
    for (int i = 0; i < 3; ++i) {
        OpenOnPty();
        ASSERT_TRUE(WaitUntilAnotherThreadWaitsForReadiness(10s));
        const auto start = std::chrono::steady_clock::now();
        ASSERT_TRUE(link.ClosePort());
        EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
        EXPECT_FALSE(link.IsOpen());
    }
}

// Reply handlers that hold up the receive thread as the real ones may: a message box that
// waits for the user, and a long pause.
class SlowHandlers : public RecordingHandlers {
public:
    explicit SlowHandlers(WindowBridge& bridge) : bridge_(bridge) {}
    void HandleDoneNotice() override {
        RecordingHandlers::HandleDoneNotice();
        bridge_.ShowMessage("Done", MessageIcon::NoIcon);
    }
    void HandleReadyNotice() override {
        RecordingHandlers::HandleReadyNotice();
        RealClock().Pause(std::chrono::seconds(30), CurrentStopToken());
    }

private:
    WindowBridge& bridge_;
};

TEST(ReceiveThreadStop, EndsAHandlersMessageBoxOrPause) {
    struct Case {
        const char* label;
        const char* frame;
    };
    for (const auto& c :
         {Case{"message box", "AA BB 07 00 00 16"}, Case{"pause", "AA BB 06 00 01 00 16"}}) {
        SCOPED_TRACE(c.label);
        PtyPair pty;
        RecordingBridge bridge;
        bridge.HoldMessages(true);
        SlowHandlers handlers(bridge);
        FrameParser parser(handlers);
        SerialLink link(bridge, parser);
        bridge.port_text = pty.path();
        link.OpenPort();
        ASSERT_TRUE(link.IsOpen());

        pty.Send(FromHex(c.frame));
        ASSERT_TRUE(WaitFor([&] { return !handlers.calls().empty(); }, 5s));
        ASSERT_EQ(handlers.calls().size(), 1u);
        // The handler has recorded its call and holds the receive thread: in its box, which
        // the bridge shows, or in the pause it begins right after.
        if (c.label == std::string("message box")) {
            ASSERT_TRUE(bridge.WaitForMessages(1, 5s));
        }

        const auto start = std::chrono::steady_clock::now();
        EXPECT_TRUE(link.ClosePort());
        EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    }
}

// A handler whose last step is the closing pause that a block answer takes: it notes when each
// reply reached it.
class ClosingPauseHandlers : public RecordingHandlers {
public:
    static constexpr auto kPause = std::chrono::milliseconds(300);
    void HandleReadyNotice() override {
        {
            std::lock_guard lock(mutex_);
            handled_.push_back(std::chrono::steady_clock::now());
        }
        RecordingHandlers::HandleReadyNotice();
        PauseClosingReply(RealClock(), kPause);
    }
    std::vector<std::chrono::steady_clock::time_point> handled() const {
        std::lock_guard lock(mutex_);
        return handled_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::chrono::steady_clock::time_point> handled_;
};

// The pause holds up the reply after it, whether that came in the same read or arrived while
// the pause ran; a reply that comes after the pause has ended waits for nothing.
TEST(ClosingPause, HoldsUpTheNextReplyWhereverItComesFrom) {
    using Clock = std::chrono::steady_clock;
    struct Case {
        const char* label;
        bool one_write;                      // both replies in a single write
        std::chrono::milliseconds gap;       // from the first reply handled to the second sent
        std::chrono::milliseconds earliest;  // the second handled no sooner after the first
        std::chrono::milliseconds latest;    // nor later
    };
    const auto pause = ClosingPauseHandlers::kPause;
    for (const Case& c : {Case{"same read", true, 0ms, pause, pause + 2s},
                          Case{"during the pause", false, 50ms, pause, pause + 2s},
                          Case{"after the pause", false, 600ms, 600ms, 600ms + 250ms}}) {
        SCOPED_TRACE(c.label);
        PtyPair pty;
        RecordingBridge bridge;
        ClosingPauseHandlers handlers;
        FrameParser parser(handlers);
        SerialLink link(bridge, parser);
        bridge.port_text = pty.path();
        link.OpenPort();
        ASSERT_TRUE(link.IsOpen());
        const auto notice = FromHex("AA BB 06 00 01 00 16");
        auto both = notice;
        both.insert(both.end(), notice.begin(), notice.end());

        pty.Send(c.one_write ? both : notice);
        ASSERT_TRUE(WaitFor([&] { return !handlers.handled().empty(); }, 5s));
        if (!c.one_write) {
            const Clock::time_point send_at = handlers.handled()[0] + c.gap;
            std::this_thread::sleep_until(send_at);
            pty.Send(notice);
        }
        ASSERT_TRUE(WaitFor([&] { return handlers.handled().size() == 2; }, 5s));
        const auto apart = handlers.handled()[1] - handlers.handled()[0];
        EXPECT_GE(apart, c.earliest);
        EXPECT_LT(apart, c.latest);
        EXPECT_TRUE(link.ClosePort());
    }
}

}  // namespace
}  // namespace tellwick::testing
