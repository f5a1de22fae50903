#include "event_loop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <thread>
#include <vector>

#include "signal_watch.h"
#include "support/thread_probe.h"

namespace tellwick::cli {
namespace {

using namespace std::chrono_literals;
using Clock = EventLoop::Clock;

TEST(EventLoopTest, TasksPostedByOtherThreadsRunOnTheLoopThreadInOrder) {
    EventLoop loop;
    std::vector<int> ran;
    std::vector<std::thread::id> threads;
    std::thread worker([&] {
        for (int i = 0; i < 100; ++i) {
            loop.Post([&, i] {
                ran.push_back(i);
                threads.push_back(std::this_thread::get_id());
            });
        }
    });
    const auto result = loop.Run([&] { return ran.size() == 100; }, Clock::now() + 10s);
    worker.join();
    ASSERT_EQ(result, EventLoop::Result::Finished);
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(ran[i], i);
        EXPECT_EQ(threads[i], std::this_thread::get_id());
    }
}

TEST(EventLoopTest, WakeFromAnotherThreadEndsAWaitWithoutDeadline) {
    EventLoop loop;
    std::atomic<bool> flag{false};
    const pid_t runner = tellwick::testing::CurrentThreadId();
    std::thread worker([&] {
        // Once the loop sleeps in its poll: only the wake can end that wait.
        EXPECT_TRUE(tellwick::testing::WaitUntilThreadWaitsForReadiness(runner, 10s));
        flag = true;
        loop.Wake();
    });
    EXPECT_EQ(loop.Run([&] { return flag.load(); }), EventLoop::Result::Finished);
    worker.join();
}

TEST(EventLoopTest, TimerRepeatsAtItsIntervalUntilDisarmed) {
    EventLoop loop;
    int expiries = 0;
    loop.SetTimerHandler(EventLoop::Timer::Update, [&] {
        if (++expiries == 3)
            loop.DisarmTimer(EventLoop::Timer::Update);
    });
    const auto start = Clock::now();
    loop.ArmTimer(EventLoop::Timer::Update, 30ms);
    EXPECT_EQ(loop.Run([&] { return expiries == 3; }, start + 10s), EventLoop::Result::Finished);
    EXPECT_GE(Clock::now() - start, 90ms);  // three intervals at least
    EXPECT_FALSE(loop.timer_armed(EventLoop::Timer::Update));
    // Disarmed: more than three intervals later, still three.
    EXPECT_EQ(loop.Run([] { return false; }, Clock::now() + 100ms),
              EventLoop::Result::DeadlineReached);
    EXPECT_EQ(expiries, 3);
}

TEST(EventLoopTest, ArmingAgainReplacesTheIntervalAndRestartsTheCount) {
    EventLoop loop;
    std::vector<Clock::time_point> at;
    loop.SetTimerHandler(EventLoop::Timer::Update, [&] {
        at.push_back(Clock::now());
        loop.ArmTimer(EventLoop::Timer::Update, 200ms);  // as the update timer does in Programming
    });
    loop.ArmTimer(EventLoop::Timer::Update, 10ms);
    loop.Run([&] { return at.size() == 2; }, Clock::now() + 5s);
    ASSERT_EQ(at.size(), 2u);
    EXPECT_GE(at[1] - at[0], 200ms);
}

TEST(EventLoopTest, TheAnswerTimerExpiresOnceBesideTheRepeatingUpdateTimer) {
    EventLoop loop;
    int updates = 0;
    int answers = 0;
    loop.SetTimerHandler(EventLoop::Timer::Update, [&] { ++updates; });
    loop.SetTimerHandler(EventLoop::Timer::Answer, [&] { ++answers; });
    loop.ArmTimer(EventLoop::Timer::Update, 10ms);
    loop.ArmTimer(EventLoop::Timer::Answer, 30ms);
    loop.Run([&] { return updates >= 15; }, Clock::now() + 5s);
    EXPECT_EQ(answers, 1);
    EXPECT_FALSE(loop.timer_armed(EventLoop::Timer::Answer));
    EXPECT_TRUE(loop.timer_armed(EventLoop::Timer::Update));
}

TEST(EventLoopTest, ReturnsAtTheDeadline) {
    EventLoop loop;
    const auto deadline = Clock::now() + 50ms;
    EXPECT_EQ(loop.Run([] { return false; }, deadline), EventLoop::Result::DeadlineReached);
    EXPECT_GE(Clock::now(), deadline);
}

TEST(EventLoopTest, ASignalEndsTheWait) {
    SignalWatch signals;  // blocks SIGTERM in this thread, so raise() leaves it pending
    EventLoop loop;
    loop.WatchSignals(signals.fd());
    raise(SIGTERM);
    EXPECT_EQ(loop.Run([] { return false; }, Clock::now() + 5s), EventLoop::Result::Signalled);
}

}  // namespace
}  // namespace tellwick::cli
