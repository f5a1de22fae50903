/*
 * Shows an operation's box at once under an OwnLoopScope, or queues it behind boxes already up,
 * waiting or held.
 */
#include "dialog/operation_box.h"

#include <utility>

#include "dialog/own_loop_scope.h"

namespace tellwick::dialog {

void ShowOperationBox(WindowCallOrder& order, BoxQueue& boxes, QueuedBox box,
                      const std::function<void(const QueuedBox&)>& run_own) {
    if (boxes.busy()) {
        boxes.AddFromOperation(std::move(box));
        return;
    }
    {
        const OwnLoopScope own_loop(order, boxes);
        run_own(box);
    }
    // Handed over only after the scope has ended and the box has been dismissed.
    boxes.FollowAfter(std::move(box.after));
}

}  // namespace tellwick::dialog
