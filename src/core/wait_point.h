// A word that a thread sleeps on until another thread moves it on, or a deadline passes: the
// cheapest wait the system has (a futex on Linux, WaitOnAddress on Windows). Making one costs
// nothing, neither a handle nor an allocation; a wait is one system call, and a Notify makes
// one only while a thread sleeps.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

namespace tellwick {

class WaitPoint {
public:
    using Deadline = std::chrono::steady_clock::time_point;

    WaitPoint() = default;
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

private:
    // The platform's sleep on notified_ while it holds `ticket`, and its wake-up of them all.
    void Sleep(std::uint32_t ticket, Deadline deadline);
    void WakeSleepers();

    std::atomic<std::uint32_t> notified_{0};
    std::atomic<std::uint32_t> sleepers_{0};
};

}  // namespace tellwick
