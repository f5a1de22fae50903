#include "dialog/worker_box_wait.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <stop_token>
#include <thread>

namespace tellwick::dialog {
namespace {

using namespace std::chrono_literals;

TEST(WorkerBoxWait, TheWorkerWaitsUntilTheUserDismissesTheBox) {
    WorkerBoxWait box;
    std::stop_source never;
    auto waited =
        std::async(std::launch::async, [&] { return box.WaitForDismissal(never.get_token()); });
    EXPECT_EQ(waited.wait_for(100ms), std::future_status::timeout) << "returned before dismissal";
    EXPECT_TRUE(box.StillWanted());
    box.Dismissed();
    ASSERT_EQ(waited.wait_for(5s), std::future_status::ready);
    EXPECT_TRUE(waited.get());
}

TEST(WorkerBoxWait, AStopEndsTheWaitAtOnceAndTheBoxIsNoLongerWanted) {
    WorkerBoxWait box;
    std::stop_source stop;
    auto waited =
        std::async(std::launch::async, [&] { return box.WaitForDismissal(stop.get_token()); });
    EXPECT_EQ(waited.wait_for(50ms), std::future_status::timeout);
    stop.request_stop();
    ASSERT_EQ(waited.wait_for(5s), std::future_status::ready) << "the stop did not end the wait";
    EXPECT_FALSE(waited.get());
    EXPECT_FALSE(box.StillWanted()) << "a box given up on would still open";
}

}  // namespace
}  // namespace tellwick::dialog
