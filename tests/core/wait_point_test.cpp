// A wait point's wake-ups: at once on Notify, and at a time of the notifier's choosing on a
// point with timed wake-ups, whether the sleep had begun or not.
#include "core/wait_point.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

#ifdef __linux__
#include "support/thread_probe.h"
#endif

namespace tellwick::testing {
namespace {

using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

// Runs `notify` on a thread of its own once the calling thread sleeps; where the kernel does
// not show that (Windows), at once, and the sleep may then not begin at all.
std::jthread NotifyOnceAsleep(std::function<void()> notify) {
#ifdef __linux__
    const pid_t sleeper = CurrentThreadId();
    return std::jthread([sleeper, notify = std::move(notify)] {
        EXPECT_TRUE(WaitFor([&] { return ThreadWaitsForAnEvent(sleeper); }, 10s))
            << "the sleeper never slept";
        notify();
    });
#else
    return std::jthread(std::move(notify));
#endif
}

// Sleeps on `point` from a ticket taken now until its wake-up or `deadline`; how long it slept.
Steady::duration SleepFrom(WaitPoint& point, std::uint32_t ticket, Steady::time_point deadline) {
    const auto start = Steady::now();
    point.WaitUntil(ticket, deadline);
    return Steady::now() - start;
}

#ifdef __linux__
// The time is named while the sleep runs, or before it begins; either way the sleeper wakes
// then, not at once.
TEST(WaitPoint, WithTimedWakeUpsTheSleeperWakesAtTheTimeNamedNotAtOnce) {
    for (const bool before_the_sleep : {false, true}) {
        SCOPED_TRACE(before_the_sleep ? "named before the sleep" : "named during the sleep");
        WaitPoint point(WaitPoint::WakeUps::Timed);
        ASSERT_TRUE(point.timed());
        const auto ticket = point.Ticket();
        const auto start = Steady::now();
        std::jthread notifier;
        if (before_the_sleep) {
            point.NotifyAt(start + 300ms);
        } else {
            notifier = NotifyOnceAsleep([&] { point.NotifyAt(start + 300ms); });
        }
        const auto slept = SleepFrom(point, ticket, start + 20s);
        EXPECT_GE(slept, 250ms);
        EXPECT_LT(slept, 5s);
    }
}

TEST(WaitPoint, NotifyEndsTheSleepAtOnceThoughALaterWakeUpWasNamed) {
    WaitPoint point(WaitPoint::WakeUps::Timed);
    const auto ticket = point.Ticket();
    point.NotifyAt(Steady::now() + 20s);
    const std::jthread notifier = NotifyOnceAsleep([&] { point.Notify(); });
    EXPECT_LT(SleepFrom(point, ticket, Steady::now() + 30s), 5s);
}

TEST(WaitPoint, ASleepWithATimedPointEndsAtItsDeadlineAndTheNextWakeUpStillComes) {
    WaitPoint point(WaitPoint::WakeUps::Timed);
    // Judged against the deadline itself: a duration measured from a start taken after it
    // was named comes out short by the time between the two readings of the clock.
    const auto deadline = Steady::now() + 100ms;
    point.WaitUntil(point.Ticket(), deadline);
    EXPECT_GE(Steady::now(), deadline);
    // The deadline that rang is no ring for the next sleep.
    const auto ticket = point.Ticket();
    point.NotifyAt(Steady::now() + 300ms);
    const auto slept = SleepFrom(point, ticket, Steady::now() + 20s);
    EXPECT_GE(slept, 250ms);
    EXPECT_LT(slept, 5s);
}
// A NotifyAt that names a second ring: the next sleep ends then without naming it, and once
// it has rung, the timer is quiet.
TEST(WaitPoint, ASecondRingNamedWithTheFirstEndsTheNextSleepAndThenTheTimerIsQuiet) {
    WaitPoint point(WaitPoint::WakeUps::Timed);
    const auto start = Steady::now();
    auto ticket = point.Ticket();
    point.NotifyAt(start + 100ms, start + 1100ms);
    point.WaitUntil(ticket, start + 20s);
    EXPECT_GE(Steady::now() - start, 100ms);
    EXPECT_LT(Steady::now() - start, 1000ms) << "the first ring is at 100 ms";

    ticket = point.Ticket();
    point.WaitUntil(ticket, start + 20s);
    EXPECT_GE(Steady::now() - start, 1100ms);
    EXPECT_LT(Steady::now() - start, 6s) << "the second ring never came";

    // Had the timer kept its repeat, it would ring again a second after the second ring and
    // end a sleep that names no deadline (and so sets no timer) before the Notify at 2.6 s.
    ticket = point.Ticket();
    const std::jthread notifier([&] {
        std::this_thread::sleep_until(start + 2600ms);
        point.Notify();
    });
    point.WaitUntil(ticket, WaitPoint::Deadline::max());
    EXPECT_GE(Steady::now() - start, 2550ms) << "the timer rang on after its second ring";
}

TEST(WaitPoint, ASleepWhoseDeadlineComesBeforeTheSecondRingEndsAtItsDeadline) {
    WaitPoint point(WaitPoint::WakeUps::Timed);
    const auto ticket = point.Ticket();
    point.NotifyAt(Steady::now() + 50ms, Steady::now() + 30s);
    point.WaitUntil(ticket, Steady::now() + 20s);
    const auto deadline = Steady::now() + 300ms;
    point.WaitUntil(point.Ticket(), deadline);
    EXPECT_GE(Steady::now(), deadline);
    EXPECT_LT(Steady::now() - deadline, 5s);
}
#endif

TEST(WaitPoint, WithoutTimedWakeUpsNotifyAtWakesAtOnce) {
    WaitPoint point;
    EXPECT_FALSE(point.timed());
    const auto ticket = point.Ticket();
    const std::jthread notifier = NotifyOnceAsleep([&] { point.NotifyAt(Steady::now() + 20s); });
    EXPECT_LT(SleepFrom(point, ticket, Steady::now() + 30s), 5s);
}

}  // namespace
}  // namespace tellwick::testing
