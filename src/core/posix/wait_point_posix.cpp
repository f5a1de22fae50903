// The wait point on Linux: a futex on the word, with the deadline on the monotonic clock that
// the steady clock reads; with timed wake-ups, a timerfd on that clock instead.
#include <linux/futex.h>
#include <sys/syscall.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <ctime>
#include <utility>

#include "core/wait_point.h"

namespace tellwick {
namespace {

timespec ToTimespec(WaitPoint::Deadline::duration span) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(span);
    return {static_cast<time_t>(seconds.count()), static_cast<long>((span - seconds).count())};
}

timespec AbsoluteTime(WaitPoint::Deadline deadline) {
    return ToTimespec(deadline.time_since_epoch());
}

// Sets the timer to ring at `when`, and then every `every` if that is more than nothing; a
// time already past rings at once.
void SetTimer(int timer, WaitPoint::Deadline when, WaitPoint::Deadline::duration every) {
    itimerspec setting{};
    setting.it_value = when.time_since_epoch().count() <= 0 ? timespec{0, 1} : AbsoluteTime(when);
    if (every.count() > 0)
        setting.it_interval = ToTimespec(every);
    ::timerfd_settime(timer, TFD_TIMER_ABSTIME, &setting, nullptr);
}

void StopTimer(int timer) {
    const itimerspec stopped{};
    ::timerfd_settime(timer, 0, &stopped, nullptr);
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

void WaitPoint::RingNoLaterThan(Deadline when, Deadline then) {
    std::lock_guard lock(timer_mutex_);
    // A ring set for sooner stands. One whose time has come has rung, or is ringing: the
    // sleeper wakes for it and looks again, after this call, so it sees whatever news this
    // call brings; setting the timer again could only clear that ring.
    if (when >= rings_at_ || rings_at_ <= std::chrono::steady_clock::now())
        return;
    rings_at_ = when;
    // The second ring is the timer's own repeat, which is stopped once it has rung.
    repeats_ = then != Deadline::max() && then > when;
    rings_again_at_ = repeats_ ? then : Deadline::max();
    SetTimer(static_cast<int>(timer_), when, repeats_ ? then - when : Deadline::duration{});
}

void WaitPoint::SleepOnTimer(std::uint32_t ticket, Deadline deadline) {
    // The deadline, unless the timer rings sooner already.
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
    // sleep. One that has passed has rung, and the timer's second ring, if it has one still
    // to come, is its next.
    std::lock_guard lock(timer_mutex_);
    const auto now = std::chrono::steady_clock::now();
    if (rings_at_ > now)
        return;
    rings_at_ = std::exchange(rings_again_at_, Deadline::max());
    if (rings_at_ > now && rings_at_ != Deadline::max())
        return;
    rings_at_ = Deadline::max();
    if (std::exchange(repeats_, false))
        StopTimer(static_cast<int>(timer_));
}

}  // namespace tellwick
