// The order in which a dialog's window bridge runs what the workers ask of the window's
// thread, checked the same way on every toolkit: each dialog's tests provide a harness on
// their own window and call these cases.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/window_bridge.h"

namespace tellwick::testing {

class BridgeHarness {
public:
    virtual ~BridgeHarness() = default;
    virtual WindowBridge& bridge() = 0;
    // The text the percentage label shows now. Window thread.
    virtual std::string ShownPercentText() = 0;
    virtual bool OnWindowThread() = 0;
    // Runs the window's events until `pred` holds; false when a generous bound passes first.
    virtual bool WaitForWindow(const std::function<bool()>& pred) = 0;
    // The texts of the boxes shown on the window's thread so far; each is answered with OK as
    // soon as it is up.
    virtual std::vector<std::string> WindowBoxTexts() = 0;
};

// A task posted by a worker runs later on the window's thread, after the display calls the
// worker made before it; posted from the window's thread, it never runs at once either.
void PostedTasksRunLaterAfterTheWorkersEarlierCalls(BridgeHarness& harness);
// A posted task (closing a lost port) never runs in the middle of an operation of the
// window's thread, such as Stop, between two of its bridge calls.
void APostedTaskNeverRunsInsideAWindowThreadOperation(BridgeHarness& harness);
// Nor inside the loop of a box that an operation shows and waits for.
void APostedTaskWaitsUntilAWindowThreadBoxHasReturned(BridgeHarness& harness);

}  // namespace tellwick::testing
