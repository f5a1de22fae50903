#include "core/wait_point.h"

namespace tellwick {

void WaitPoint::WaitUntil(std::uint32_t ticket, Deadline deadline) {
    if (notified_.load(std::memory_order_acquire) != ticket ||
        std::chrono::steady_clock::now() >= deadline)
        return;
    // Counted before the sleep looks at the word, so that a Notify either changes the word
    // first, and the sleep does not begin, or sees the sleeper and wakes it.
    sleepers_.fetch_add(1, std::memory_order_seq_cst);
    if (timed())
        SleepOnTimer(ticket, deadline);
    else
        Sleep(ticket, deadline);
    sleepers_.fetch_sub(1, std::memory_order_release);
}

void WaitPoint::Notify() {
    notified_.fetch_add(1, std::memory_order_seq_cst);
    if (sleepers_.load(std::memory_order_seq_cst) == 0)
        return;
    if (timed())
        RingNoLaterThan(Deadline::min());
    else
        WakeSleepers();
}

void WaitPoint::NotifyAt(Deadline when, Deadline then) {
    if (!timed() || when <= std::chrono::steady_clock::now()) {
        Notify();
        return;
    }
    // The word stays as it is: a sleep that begins before `when` must not end at once. The
    // timer rings for it instead, whether the sleep has begun or not.
    RingNoLaterThan(when, then);
}

}  // namespace tellwick
