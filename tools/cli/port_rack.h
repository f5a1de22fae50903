// Runs one job per port at once, each on a thread of its own, so that a port that fails,
// hangs or is slow never holds up another. Ctrl-C and SIGTERM reach every job at once as its
// stop descriptor becoming readable, and the run returns only when every job has returned.
#pragma once

#include <cstddef>
#include <functional>

namespace tellwick::cli {

class PortRack {
public:
    // `index` is the port's place in the list; `stop_fd` becomes readable when the run is to
    // stop (it reads like a signal descriptor: EventLoop::WatchSignals takes it). A job reports
    // its own outcome; one that throws is the caller's fault and ends the program.
    using Job = std::function<void(std::size_t index, int stop_fd)>;

    // Runs `count` jobs and waits for all of them. True when a signal arrived on `signal_fd`
    // meanwhile (each job was asked to stop).
    static bool RunAll(std::size_t count, int signal_fd, const Job& job);
};

}  // namespace tellwick::cli
