/*
 * Guards one box's state with a mutex: the worker waits on the condition until dismissal or stop,
 * and marks the box abandoned when stop comes first.
 */
#include "dialog/worker_box_wait.h"

namespace tellwick::dialog {

bool WorkerBoxWait::WaitForDismissal(std::stop_token stop) {
    std::unique_lock lock(mutex_);
    if (changed_.wait(lock, stop, [this] { return dismissed_; }))
        return true;
    abandoned_ = true;
    return false;
}

bool WorkerBoxWait::StillWanted() {
    std::lock_guard lock(mutex_);
    return !abandoned_;
}

void WorkerBoxWait::Dismissed() {
    {
        std::lock_guard lock(mutex_);
        dismissed_ = true;
    }
    changed_.notify_all();
}

}  // namespace tellwick::dialog
