// A box that an operation of the window's own thread asks for: the result, refusal or failure
// of a button (a service request whose write gave up, "Choose the target from the list.", a
// port that would not open). One box at a time, the keyboard always on the box in front:
// with no box of the window's queue up, waiting or held back, the box is the window's own,
// run modal to the window at once, and the operation goes on once it has been dismissed.
// Otherwise it joins the queue behind those boxes, with what follows it, and the call returns
// at once; opened over them it would leave the keyboard on the box beneath (Enter and Escape
// doing nothing in front), or take it from a box the person has not read. The box that is up
// comes in front with the keyboard, which the click on the window's button had taken. The
// same for every toolkit; only running a box belongs to the toolkit.
#pragma once

#include <functional>

#include "dialog/box_queue.h"
#include "dialog/window_call_order.h"

namespace tellwick::dialog {

// Window thread, after the display calls queued so far have been shown (a worker's box among
// them goes first). `run_own` runs the box modal to the window until it has been dismissed.
void ShowOperationBox(WindowCallOrder& order, BoxQueue& boxes, QueuedBox box,
                      const std::function<void(const QueuedBox&)>& run_own);

}  // namespace tellwick::dialog
