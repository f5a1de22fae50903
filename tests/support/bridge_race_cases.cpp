#include "bridge_race_cases.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace tellwick::testing {

// Posts from a worker thread first and then from the window thread. Each time, the task must not
// have run before the window's events are run.
void PostedTasksRunLaterAfterTheWorkersEarlierCalls(BridgeHarness& harness) {
    std::string seen;
    bool on_window_thread = false;
    std::thread receive([&] {
        harness.bridge().SetPercentText("5%");
        harness.bridge().PostToOwner([&] {
            seen = harness.ShownPercentText();
            on_window_thread = harness.OnWindowThread();
        });
    });
    receive.join();
    // The worker has joined, but the task has not run yet, because only WaitForWindow runs the
    // window's events.
    EXPECT_TRUE(seen.empty());
    ASSERT_TRUE(harness.WaitForWindow([&] { return !seen.empty(); }));
    EXPECT_EQ(seen, "5%");
    EXPECT_TRUE(on_window_thread);

    bool ran = false;
    harness.bridge().PostToOwner([&] { ran = true; });
    // Posted from the test's thread, which is the window thread here.
    EXPECT_FALSE(ran);  // never at once, even from the window thread
    EXPECT_TRUE(harness.WaitForWindow([&] { return ran; }));
}

void APostedTaskNeverRunsInsideAWindowThreadOperation(BridgeHarness& harness) {
    std::vector<std::string> order;
    std::thread receive([&] {
        harness.bridge().SetPercentText("5%");
        harness.bridge().PostToOwner([&] { order.push_back("posted task"); });
    });
    receive.join();  // the task waits in the window thread's queue, which is held meanwhile

    // The operation's bridge calls run straight on the test's thread while the posted task is
    // still queued.
    order.push_back("operation begins");
    harness.bridge().SetStatusText("Stop");
    harness.bridge().ApplyControls(ControlEvent::UpdateStopped);
    order.push_back("operation ends");
    EXPECT_EQ(harness.ShownPercentText(), "5%");  // the worker's display calls still come first

    // The task runs only once events are run, after the whole operation.
    ASSERT_TRUE(harness.WaitForWindow([&] { return order.size() == 3; }));
    EXPECT_EQ(order,
              (std::vector<std::string>{"operation begins", "operation ends", "posted task"}));
}

void APostedTaskWaitsUntilAWindowThreadBoxHasReturned(BridgeHarness& harness) {
    std::vector<std::string> order;
    std::thread([&] {
        harness.bridge().PostToOwner([&] { order.push_back("posted task"); });
    }).join();
    // The harness answers the box with OK, and the queued task must not run inside the box's loop.
    harness.bridge().ShowMessage("Please choose program file", MessageIcon::WarningIcon, {});
    order.push_back("box returned");
    ASSERT_EQ(harness.WindowBoxTexts(), std::vector<std::string>{"Please choose program file"});
    // Events are run until the posted task has added its entry after "box returned".
    ASSERT_TRUE(harness.WaitForWindow([&] { return order.size() == 2; }));
    EXPECT_EQ(order, (std::vector<std::string>{"box returned", "posted task"}));
}

}  // namespace tellwick::testing
