#include "port_rack.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <set>
#include <thread>

#include "event_loop.h"
#include "signal_watch.h"
#include "support/wait_for.h"

namespace tellwick::cli {
namespace {

using namespace std::chrono_literals;

TEST(PortRackTest, JobsRunAtOnceEachOnAThreadOfItsOwn) {
    // Every job waits for all the others to have begun: one after another would never end.
    constexpr std::size_t kPorts = 8;
    std::mutex mutex;
    std::condition_variable all_there;
    std::set<std::thread::id> threads;
    std::set<std::size_t> indices;
    std::atomic<int> met{0};
    const int signal = PortRack::RunAll(kPorts, -1, [&](std::size_t index, int) {
        std::unique_lock lock(mutex);
        threads.insert(std::this_thread::get_id());
        indices.insert(index);
        all_there.notify_all();
        if (all_there.wait_for(lock, 10s, [&] { return indices.size() == kPorts; }))
            ++met;
    });
    EXPECT_EQ(signal, 0);
    EXPECT_EQ(met.load(), static_cast<int>(kPorts));
    EXPECT_EQ(threads.size(), kPorts);
    EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u);
}

TEST(PortRackTest, ASignalReachesEveryJobsLoopAndTheRunWaitsForAllOfThem) {
    SignalWatch signals;  // blocked in this thread and the jobs' threads, so raise() waits
    constexpr std::size_t kPorts = 4;
    std::atomic<int> started{0};
    std::atomic<int> stopped{0};
    std::atomic<int> finished_after_stop{0};
    std::jthread raiser([&] {
        tellwick::testing::WaitFor([&] { return started.load() == static_cast<int>(kPorts); },
                                   std::chrono::seconds(10));
        kill(getpid(), SIGTERM);
    });
    const int signal = PortRack::RunAll(kPorts, signals.fd(), [&](std::size_t, int signal_fd) {
        EventLoop loop;
        loop.WatchSignals(signal_fd);
        ++started;
        if (loop.Run([] { return false; }, EventLoop::Clock::now() + 10s) ==
            EventLoop::Result::Signalled) {
            ++stopped;
        }
        // A job that takes a while to close its port is still waited for.
        std::this_thread::sleep_for(50ms);
        ++finished_after_stop;
    });
    EXPECT_EQ(signal, SIGTERM);
    EXPECT_EQ(stopped.load(), static_cast<int>(kPorts));
    EXPECT_EQ(finished_after_stop.load(), static_cast<int>(kPorts));
}

}  // namespace
}  // namespace tellwick::cli
