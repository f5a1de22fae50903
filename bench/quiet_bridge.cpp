/*
 * Lets the benchmark drive the update code without a window. Messages go to stderr and control
 * events set flags under one mutex. Tasks posted to the owner wait in a queue until RunUntilDone,
 * on the waiting thread, runs them in order and stops at done, at loss of the port or at the
 * limit.
 */
#include "quiet_bridge.h"

#include <cstdio>

namespace tellwick::bench {

void QuietBridge::ShowMessage(std::string_view text, MessageIcon, std::string_view detail,
                              AfterBox after) {
    std::fprintf(stderr, "%.*s %.*s\n", static_cast<int>(text.size()), text.data(),
                 static_cast<int>(detail.size()), detail.data());
    // Nobody dismisses the box: what follows it comes at once.
    if (after.then)
        after.then();
}

void QuietBridge::ApplyControls(ControlEvent event) {
    std::lock_guard lock(mutex_);
    if (event == ControlEvent::UpdateDone)
        done_ = true;
    if (event == ControlEvent::PortClosed)
        lost_ = true;
    changed_.notify_all();
}

void QuietBridge::PostToOwner(std::function<void()> task) {
    std::lock_guard lock(mutex_);
    posted_.push_back(std::move(task));
    changed_.notify_all();
}

bool QuietBridge::lost() const {
    std::lock_guard lock(mutex_);
    return lost_;
}

bool QuietBridge::RunUntilDone(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::unique_lock lock(mutex_);
    for (;;) {
        while (!posted_.empty()) {
            auto task = std::move(posted_.front());
            posted_.pop_front();
            // The lock is dropped while a task runs, so that the task can post more work or call
            // ApplyControls without deadlocking on mutex_.
            lock.unlock();
            task();
            lock.lock();
        }
        if (done_)
            return true;
        if (lost_)
            return false;
        // Only a timeout with an empty queue ends the wait, so a task posted right at the deadline
        // still runs on the next pass.
        if (changed_.wait_until(lock, deadline) == std::cv_status::timeout && posted_.empty()) {
            return done_;
        }
    }
}

}  // namespace tellwick::bench
