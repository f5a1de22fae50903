#include "dialog/close_question.h"

#include <utility>

#include "dialog/own_loop_scope.h"

namespace tellwick::dialog {

CloseQuestion::CloseQuestion(Toolkit toolkit, WindowCallOrder& order, BoxQueue& boxes,
                             std::function<bool()> update_in_progress)
    : toolkit_(std::move(toolkit)),
      order_(order),
      boxes_(boxes),
      update_in_progress_(std::move(update_in_progress)) {}

bool CloseQuestion::Confirm(Closing what) {
    if (!update_in_progress_())
        return true;
    if (asking_)
        return false;  // a second close while the question is up waits for its answer
    asking_ = true;
    withdrawn_ = false;
    bool yes = false;
    {
        const OwnLoopScope own_loop(order_, boxes_);
        yes = toolkit_.run(kCloseDuringUpdateText, CloseDuringUpdateQuestion(what));
        asking_ = false;
    }
    // A Yes that came as the update ended, before the window heard of it, was still about an
    // update that no longer runs.
    return yes && !withdrawn_ && update_in_progress_();
}

void CloseQuestion::AfterControlEvent(ControlEvent event) {
    if (!asking_ || withdrawn_)
        return;
    switch (event) {
        case ControlEvent::UpdateDone:
        case ControlEvent::UpdateStopped:
        case ControlEvent::PortClosed:
            break;
        case ControlEvent::PortOpened:
        case ControlEvent::UpdateStarted:
            return;
    }
    if (update_in_progress_())
        return;
    withdrawn_ = true;
    toolkit_.withdraw();
}

}  // namespace tellwick::dialog
