// The window's own question before closing the port or the window during an update: "An
// update is running." with Yes and No, No the default. It asks about that update only: when
// the update ends while the question is up (the device's DoneNotice, a failure, a lost port),
// the question is withdrawn as if answered No, and nothing is closed. The boxes that the
// update's end brings ("Done", the failure) wait in the window's queue until the question has
// gone, then stand in front of the window with the keyboard. The same for every toolkit; only
// running and ending the box belong to the toolkit.
#pragma once

#include <functional>

#include "core/window_bridge.h"
#include "dialog/box_queue.h"
#include "dialog/dialog_commands.h"
#include "dialog/window_call_order.h"

namespace tellwick::dialog {

class CloseQuestion {
public:
    struct Toolkit {
        // Runs the box (Yes and No, No the default) modal to the window until it has been
        // answered or withdrawn: true for Yes.
        std::function<bool(const char* text, const char* question)> run;
        // Window thread, while `run` has the box up: ends it as if No had been chosen.
        std::function<void()> withdraw;
    };

    CloseQuestion(Toolkit toolkit, WindowCallOrder& order, BoxQueue& boxes,
                  std::function<bool()> update_in_progress);
    CloseQuestion(const CloseQuestion&) = delete;
    CloseQuestion& operator=(const CloseQuestion&) = delete;

    // Window thread: true when closing `what` may go on: no update runs, or the person chose
    // Yes while it still ran.
    bool Confirm(Closing what);
    // Window thread, once the window has applied `event`: an update that has ended withdraws
    // the question about it.
    void AfterControlEvent(ControlEvent event);

    bool asking() const { return asking_; }

private:
    Toolkit toolkit_;
    WindowCallOrder& order_;
    BoxQueue& boxes_;
    std::function<bool()> update_in_progress_;
    bool asking_ = false;
    bool withdrawn_ = false;
};

}  // namespace tellwick::dialog
