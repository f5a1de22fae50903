#include "serial/writer_turn.h"

namespace tellwick {

WriterTurn::Hold::Hold(WriterTurn& turn, const std::stop_token& stop, Deadline deadline)
    : turn_(turn), taken_(turn.Take(stop, deadline)) {}

WriterTurn::Hold::~Hold() {
    if (taken_)
        turn_.Give();
}

bool WriterTurn::Take(const std::stop_token& stop, Deadline deadline) {
    {
        // A free turn is taken without a stop callback: where the C++ runtime makes a
        // semaphore for each, every frame would pay for one.
        std::lock_guard lock(mutex_);
        if (stop.stop_requested())
            return false;
        if (!busy_) {
            busy_ = true;
            return true;
        }
    }
    // The stop wakes the wait at once. The callback takes the lock before it wakes, so its
    // wake cannot fall between the waiter's look at the stop and its sleep; it is made before
    // the lock is taken here and ends after it is given back, since it may run at once.
    std::stop_callback wake(stop, [this] {
        { std::lock_guard woken(mutex_); }
        given_.notify_all();
    });
    std::unique_lock lock(mutex_);
    const auto may_go = [&] { return !busy_ || stop.stop_requested(); };
    if (deadline)
        given_.wait_until(lock, *deadline, may_go);
    else
        given_.wait(lock, may_go);
    if (busy_ || stop.stop_requested())
        return false;
    busy_ = true;
    return true;
}

void WriterTurn::Give() {
    {
        std::lock_guard lock(mutex_);
        busy_ = false;
    }
    given_.notify_all();
}

}  // namespace tellwick
