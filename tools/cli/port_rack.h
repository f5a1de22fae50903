// Runs one job per port at once, each on a thread of its own, so that a port that fails,
// hangs or is slow never holds up another. Ctrl-C, SIGTERM or SIGHUP reach every job at
// once, and the run returns only when every job has returned.
#pragma once

#include <cstddef>
#include <functional>

#include "wait_handle.h"

namespace tellwick::cli {

class PortRack {
public:
    // `index` is the port's place in the list. `signal_fd` reads like the process's signalfd
    // (Windows: is set like the console's end event): the signal that arrives on the real one
    // is passed on to every job's, so a job watches it as a single-port command watches the
    // process's signals.
    using Job = std::function<void(std::size_t index, WaitHandle signal_fd)>;

    // Runs `count` jobs and waits for all of them. Returns the signal that arrived on
    // `signal_fd` meanwhile (each job was told of it), or 0.
    static int RunAll(std::size_t count, WaitHandle signal_fd, const Job& job);

    // A job that can give up on the whole rack: when it returns false, every other job is
    // told to stop as by SIGTERM (Windows: as by the console's end), and the run ends once
    // they have. Returns as RunAll does; the rack's own stop is no signal that arrived.
    using StoppingJob = std::function<bool(std::size_t index, WaitHandle signal_fd)>;
    static int RunAllUntilOneGivesUp(std::size_t count, WaitHandle signal_fd,
                                     const StoppingJob& job);
};

}  // namespace tellwick::cli
