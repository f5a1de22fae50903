// Calls from the worker threads to the window, carried to the window's thread in the order
// each thread made them. Queuing never waits for the window's thread. Shared by the dialogs of
// every toolkit; only the way the window's thread is woken differs.
#pragma once

#include <deque>
#include <functional>
#include <mutex>

namespace tellwick::dialog {

class WorkerCallQueue {
public:
    // `wake` asks the window's thread to call RunQueued soon; it may be called from any thread
    // and must not wait for the window's thread.
    explicit WorkerCallQueue(std::function<void()> wake) : wake_(std::move(wake)) {}

    void Enqueue(std::function<void()> task);
    // Window thread: runs the queued calls in order, also those queued meanwhile.
    void RunQueued();
    // Window thread, before a task that runs a nested event loop (a message box): calls queued
    // behind it must still run while it is open.
    void WakeIfPending();

private:
    std::function<void()> wake_;
    std::mutex mutex_;
    std::deque<std::function<void()>> queue_;
};

}  // namespace tellwick::dialog
