// The receive thread: what it hands to the parser, how it ends on a stop, and what it does
// when the port goes away.

#include <algorithm>
#include <atomic>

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
    const int threads_before = ThreadCount();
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
        ASSERT_TRUE(WaitUntilAnotherThreadWaitsInPoll(10s));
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

}  // namespace
}  // namespace tellwick::testing
