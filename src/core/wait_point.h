// A word that a thread sleeps on until another thread moves it on, or a deadline passes: the
// cheapest wait the system has (a futex on Linux, WaitOnAddress on Windows). Making one costs
// nothing, neither a handle nor an allocation; a wait is one system call, and a Notify makes
// one only while a thread sleeps.
//
// A point made with timed wake-ups serves one sleeper that another thread may wake at a time
// of its choosing (NotifyAt) instead of at once, so that a sleeper that must wait a little
// longer after the news wakes once rather than twice. Where the system has a timer that
// another thread can set (a timerfd on Linux), that point holds one, and a sleep whose
// deadline the timer does not already meet costs a call more; elsewhere NotifyAt wakes at
// once.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>

namespace tellwick {

class WaitPoint {
public:
    using Deadline = std::chrono::steady_clock::time_point;
    enum class WakeUps { AtOnce, Timed };

    explicit WaitPoint(WakeUps wake_ups = WakeUps::AtOnce);
    ~WaitPoint();
    WaitPoint(const WaitPoint&) = delete;
    WaitPoint& operator=(const WaitPoint&) = delete;

    // Taken before the waiter looks, for the last time, at what it waits for; a Notify after
    // that ends the wait.
    std::uint32_t Ticket() const { return notified_.load(std::memory_order_acquire); }
    // Sleeps until a Notify after `ticket` was taken, or `deadline`. It may end sooner; the
    // caller looks again.
    void WaitUntil(std::uint32_t ticket, Deadline deadline);
    // Ends every wait on this point.
    void Notify();
    // Ends the wait of this point's one sleeper at `when` at the latest: on a point with timed
    // wake-ups where the system allows, at `when` (a sleep that begins later ends then too);
    // otherwise at once. The sleeper looks again when it wakes, as after Notify.
    // `then`, when given, is a deadline the notifier knows the sleeper will name next, no
    // sooner: the timer, set once, rings at `when` and again at `then`, so that the next sleep
    // need not set it (unless it is set otherwise meanwhile).
    void NotifyAt(Deadline when, Deadline then = Deadline::max());
    // Whether NotifyAt waits for its time here.
    bool timed() const { return timer_ >= 0; }

private:
    // The platform's sleep on notified_ while it holds `ticket`, and its wake-up of them all.
    void Sleep(std::uint32_t ticket, Deadline deadline);
    void WakeSleepers();
    // A point with timed wake-ups: the timer's sleep, and the timer set to ring at `when`
    // (and again at `then`) unless it rings sooner already (under timer_mutex_).
    void SleepOnTimer(std::uint32_t ticket, Deadline deadline);
    void RingNoLaterThan(Deadline when, Deadline then = Deadline::max());

    std::atomic<std::uint32_t> notified_{0};
    std::atomic<std::uint32_t> sleepers_{0};
    // Timed wake-ups: the system's timer (-1: none), when it is set to ring, and when it rings
    // after that (max: it does not); repeats_ while the system's timer is set to ring on.
    std::intptr_t timer_ = -1;
    std::mutex timer_mutex_;
    Deadline rings_at_ = Deadline::max();
    Deadline rings_again_at_ = Deadline::max();
    bool repeats_ = false;
};

}  // namespace tellwick
