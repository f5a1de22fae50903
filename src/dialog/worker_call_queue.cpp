#include "dialog/worker_call_queue.h"

#include <utility>

namespace tellwick::dialog {

void WorkerCallQueue::Enqueue(std::function<void()> task) {
    bool was_empty = false;
    {
        std::lock_guard lock(mutex_);
        was_empty = queue_.empty();
        queue_.push_back(std::move(task));
    }
    // One wake-up per batch: a run in progress or already asked for takes the rest.
    if (was_empty)
        wake_();
}

void WorkerCallQueue::RunQueued() {
    for (;;) {
        std::function<void()> task;
        {
            std::lock_guard lock(mutex_);
            if (queue_.empty())
                return;
            task = std::move(queue_.front());
            queue_.pop_front();
        }
        task();
    }
}

void WorkerCallQueue::WakeIfPending() {
    bool pending = false;
    {
        std::lock_guard lock(mutex_);
        pending = !queue_.empty();
    }
    if (pending)
        wake_();
}

}  // namespace tellwick::dialog
