#include "dialog/window_call_order.h"

#include <utility>

namespace tellwick::dialog {

WindowCallOrder::WindowCallOrder(std::function<void()> wake)
    : wake_(std::move(wake)),
      display_calls_([this] { wake_(); }),
      posted_tasks_([this] { wake_(); }) {}

void WindowCallOrder::EnqueueDisplayCall(std::function<void()> call) {
    display_calls_.Enqueue(std::move(call));
}

void WindowCallOrder::FlushDisplayCalls() {
    display_calls_.RunQueued();
}

void WindowCallOrder::WakeIfDisplayCallsWait() {
    display_calls_.WakeIfPending();
}

void WindowCallOrder::Post(std::function<void()> task) {
    // Never at once, even from the window's own thread. The display calls the poster made
    // before it come first.
    posted_tasks_.Enqueue([this, task = std::move(task)] {
        FlushDisplayCalls();
        task();
    });
}

void WindowCallOrder::RunFromEventLoop() {
    FlushDisplayCalls();
    // A box's loop inside an operation or inside a posted task: the tasks wait for it to end
    // (LeaveNestedLoop, or the run under way).
    if (nested_loops_ > 0 || running_posted_)
        return;
    running_posted_ = true;
    posted_tasks_.RunQueued();
    running_posted_ = false;
}

WindowCallOrder::NestedLoopScope::NestedLoopScope(WindowCallOrder& order) : order_(order) {
    ++order_.nested_loops_;
}

WindowCallOrder::NestedLoopScope::~NestedLoopScope() {
    order_.LeaveNestedLoop();
}

void WindowCallOrder::LeaveNestedLoop() {
    // Back to the event loop with the tasks posted, and the boxes asked for, meanwhile, after
    // the operation that held them has ended.
    if (--nested_loops_ == 0)
        wake_();
}

}  // namespace tellwick::dialog
