// Held by an operation of the window's thread while it runs a loop of its own: a box of the
// window's own, the close question, the file chooser. The tasks posted meanwhile wait until it
// has returned (dialog/window_call_order.h), and so do the boxes that the workers queue
// (dialog/box_queue.h): one opening now would stand under the window's own box, or take the
// keyboard from it. The same for every toolkit.
#pragma once

#include "dialog/box_queue.h"
#include "dialog/window_call_order.h"

namespace tellwick::dialog {

class OwnLoopScope {
public:
    OwnLoopScope(WindowCallOrder& order, BoxQueue& boxes) : nested_(order), held_(boxes) {}

private:
    WindowCallOrder::NestedLoopScope nested_;
    // Ends first: a box it lets open still finds the window inside this loop, so that a
    // toolkit whose boxes run a loop of their own opens it from its event loop.
    BoxQueue::HoldScope held_;
};

}  // namespace tellwick::dialog
