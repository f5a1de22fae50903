// The wait point on Linux: a futex on the word, with the deadline on the monotonic clock that
// the steady clock reads; with timed wake-ups, a timerfd on that clock instead.
#include <linux/futex.h>
#include <sys/syscall.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <ctime>

#include "core/wait_point.h"

namespace tellwick {
namespace {

timespec AbsoluteTime(WaitPoint::Deadline deadline) {
    const auto since_epoch = deadline.time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch);
    return {static_cast<time_t>(seconds.count()),
            static_cast<long>((since_epoch - seconds).count())};
}

// Sets the timer to ring at `when`; a time already past rings at once. Nothing for max:
// the timer is left alone.
void SetTimer(int timer, WaitPoint::Deadline when) {
    itimerspec setting{};
    setting.it_value = when.time_since_epoch().count() <= 0 ? timespec{0, 1} : AbsoluteTime(when);
    ::timerfd_settime(timer, TFD_TIMER_ABSTIME, &setting, nullptr);
}

}  // namespace

WaitPoint::WaitPoint(WakeUps wake_ups) {
    // Without a timer the point still works: NotifyAt then wakes at once.
    if (wake_ups == WakeUps::Timed)
        timer_ = ::timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC);
}

WaitPoint::~WaitPoint() {
    if (timer_ >= 0)
        ::close(static_cast<int>(timer_));
}

void WaitPoint::Sleep(std::uint32_t ticket, Deadline deadline) {
    const timespec until = AbsoluteTime(deadline);
    // An absolute deadline: an interrupted sleep resumes without drift. Whatever ended it, the
    // caller looks again.
    ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&notified_),
              FUTEX_WAIT_BITSET | FUTEX_PRIVATE_FLAG, ticket, &until, nullptr,
              FUTEX_BITSET_MATCH_ANY);
}

void WaitPoint::WakeSleepers() {
    ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&notified_),
              FUTEX_WAKE | FUTEX_PRIVATE_FLAG, INT_MAX, nullptr, nullptr, 0);
}

void WaitPoint::RingNoLaterThan(Deadline when) {
    std::lock_guard lock(timer_mutex_);
    // A ring set for sooner stands. One whose time has come has rung, or is ringing: the
    // sleeper wakes for it and looks again, after this call, so it sees whatever news this
    // call brings; setting the timer again could only clear that ring.
    if (when >= rings_at_ || rings_at_ <= std::chrono::steady_clock::now())
        return;
    rings_at_ = when;
    SetTimer(static_cast<int>(timer_), when);
}

void WaitPoint::SleepOnTimer(std::uint32_t ticket, Deadline deadline) {
    // The deadline, unless a NotifyAt has the timer ring sooner already.
    if (deadline != Deadline::max())
        RingNoLaterThan(deadline);
    // A Notify since the ticket may have rung the timer before the deadline was set over it;
    // it has moved the word on, then.
    if (notified_.load(std::memory_order_seq_cst) == ticket) {
        std::uint64_t rings = 0;
        // Ends when the timer rings; a signal ends it sooner, and the caller looks again.
        [[maybe_unused]] const ssize_t got = ::read(static_cast<int>(timer_), &rings, sizeof rings);
    }
    // A time still to come is a NotifyAt made since the timer rang: it stands for the next
    // sleep. One that has passed has rung.
    std::lock_guard lock(timer_mutex_);
    if (rings_at_ <= std::chrono::steady_clock::now())
        rings_at_ = Deadline::max();
}

}  // namespace tellwick
