#include "port_rack.h"

#include <atomic>
#include <thread>
#include <vector>

#include "rack_signals.h"

namespace tellwick::cli {

int PortRack::RunAll(std::size_t count, WaitHandle signal_fd, const Job& job) {
    return RunAllUntilOneGivesUp(count, signal_fd, [&](std::size_t i, WaitHandle handle) {
        job(i, handle);
        return true;
    });
}

int PortRack::RunAllUntilOneGivesUp(std::size_t count, WaitHandle signal_fd,
                                    const StoppingJob& job) {
    RackSignals signals(count, signal_fd);
    std::atomic<std::size_t> running{count};
    std::atomic<bool> gave_up{false};
    int signal = 0;
    {
        std::vector<std::jthread> threads;
        threads.reserve(count);
        for (std::size_t i = 0; i < count; ++i) {
            threads.emplace_back([&, i] {
                if (!job(i, signals.ForJob(i)))
                    gave_up.store(true);
                running.fetch_sub(1);
                signals.JobEnded();
            });
        }
        bool stopped = false;
        while (running.load() > 0) {
            const int woke = signals.Await();
            if (woke < 0)
                break;  // the threads are still joined below
            if (woke > 0 && signal == 0)
                signal = woke;
            if (gave_up.load() && !stopped) {
                signals.StopAll();
                stopped = true;
            }
        }
    }  // every job's thread is joined here
    return signal;
}

}  // namespace tellwick::cli
