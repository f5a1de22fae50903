#include "dialog/worker_call_queue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace tellwick::dialog {
namespace {

using namespace std::chrono_literals;

// A window thread in miniature: it runs the queue only when woken, as a posted message would.
class WokenRunner {
public:
    WorkerCallQueue queue{[this] {
        {
            std::lock_guard lock(mutex_);
            ++wakes_;
        }
        changed_.notify_all();
    }};

    // Runs the queue each time it is woken, until `done` holds or nothing wakes it for 5 s.
    bool RunUntil(const std::function<bool()>& done) {
        int handled = 0;
        for (;;) {
            {
                std::unique_lock lock(mutex_);
                if (!changed_.wait_for(lock, 5s, [&] { return wakes_ > handled || done(); }))
                    return false;
                if (done() && wakes_ == handled)
                    return true;
                handled = wakes_;
            }
            queue.RunQueued();
        }
    }
    int wakes() {
        std::lock_guard lock(mutex_);
        return wakes_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int wakes_ = 0;
};

TEST(WorkerCallQueue, CallsOfEachThreadRunInTheirOrderAndNoneIsLeftWithoutAWakeUp) {
    WokenRunner runner;
    constexpr int kPerThread = 2000;
    std::vector<std::pair<int, int>> ran;  // thread, sequence; window thread only
    std::atomic<int> finished{0};
    auto worker = [&](int thread) {
        for (int i = 0; i < kPerThread; ++i)
            runner.queue.Enqueue([&ran, thread, i] { ran.emplace_back(thread, i); });
        ++finished;
    };
    std::thread a(worker, 0);
    std::thread b(worker, 1);
    const bool all_ran = runner.RunUntil([&] { return finished == 2; });
    a.join();
    b.join();
    runner.queue.RunQueued();  // what the last wake-up's run may have left to this pass
    ASSERT_TRUE(all_ran) << "a queued call waited without a wake-up";
    ASSERT_EQ(ran.size(), 2u * kPerThread);
    int next[2] = {0, 0};
    for (const auto& [thread, sequence] : ran) {
        ASSERT_EQ(sequence, next[thread]) << "thread " << thread << " out of order";
        ++next[thread];
    }
    // One wake-up per batch, not per call.
    EXPECT_LT(runner.wakes(), 2 * kPerThread);
}

TEST(WorkerCallQueue, CallsQueuedBehindANestedLoopRunInsideIt) {
    // A worker's message box runs a loop of its own on the window thread; what the other
    // worker queues meanwhile must show while the box is open, not after it.
    WokenRunner runner;
    std::vector<std::string> ran;
    runner.queue.Enqueue([&] {
        ran.push_back("box opens");
        const int before = runner.wakes();
        runner.queue.WakeIfPending();
        EXPECT_EQ(runner.wakes(), before + 1) << "no wake-up for the call behind the box";
        runner.queue.RunQueued();  // the box's own loop answering the wake-up
        ran.push_back("box closed");
    });
    runner.queue.Enqueue([&] { ran.push_back("percentage"); });
    runner.queue.RunQueued();
    EXPECT_EQ(ran, (std::vector<std::string>{"box opens", "percentage", "box closed"}));

    const int before = runner.wakes();
    runner.queue.WakeIfPending();
    EXPECT_EQ(runner.wakes(), before) << "woken with nothing queued";
}

}  // namespace
}  // namespace tellwick::dialog
