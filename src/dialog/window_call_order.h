// The order in which the window's thread runs what the worker threads ask of it, the same for
// every toolkit. Display calls (texts, progress, boxes) keep the order each worker made them
// and show before any call the window's thread makes next. Tasks posted to the owner (closing
// a lost port) run only from the window's event loop: never inside an operation under way on
// the window's thread, nor inside an event loop of its own (a box, the chooser, the close
// question) that such an operation runs. Only the way the window's thread is woken belongs to
// the toolkit.
#pragma once

#include <functional>

#include "dialog/worker_call_queue.h"

namespace tellwick::dialog {

class WindowCallOrder {
public:
    // `wake` asks the window's thread to call RunFromEventLoop soon; it may be called from any
    // thread and must not wait for the window's thread.
    explicit WindowCallOrder(std::function<void()> wake);
    WindowCallOrder(const WindowCallOrder&) = delete;
    WindowCallOrder& operator=(const WindowCallOrder&) = delete;

    // Any thread: a display call, shown on the window's thread in order.
    void EnqueueDisplayCall(std::function<void()> call);
    // Window thread: shows the display calls queued so far, in order.
    void FlushDisplayCalls();
    // Window thread, before a display call that runs an event loop of its own (a box): calls
    // queued behind it must still show while it is open.
    void WakeIfDisplayCallsWait();

    // Any thread, the window's own included: `task` runs later, from the event loop.
    void Post(std::function<void()> task);

    // Window thread, from the event loop when woken: the display calls, then the posted tasks
    // in order, unless an operation or a posted task is under way.
    void RunFromEventLoop();
    // Window thread: a posted task is running now.
    bool running_posted_task() const { return running_posted_; }
    // Window thread: an operation's event loop of its own (a box, the chooser) is running.
    bool in_nested_loop() const { return nested_loops_ > 0; }

    // Held by an operation of the window's thread while it runs an event loop of its own:
    // tasks posted meanwhile wait until it has returned.
    class NestedLoopScope {
    public:
        explicit NestedLoopScope(WindowCallOrder& order);
        ~NestedLoopScope();
        NestedLoopScope(const NestedLoopScope&) = delete;
        NestedLoopScope& operator=(const NestedLoopScope&) = delete;

    private:
        WindowCallOrder& order_;
    };

private:
    void LeaveNestedLoop();

    std::function<void()> wake_;
    WorkerCallQueue display_calls_;
    WorkerCallQueue posted_tasks_;

    // Window thread only.
    int nested_loops_ = 0;
    bool running_posted_ = false;
};

}  // namespace tellwick::dialog
