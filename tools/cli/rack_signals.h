// The part of a PortRack that differs per platform: each job's own stand-in for the
// process's signal handle, and the rack's wait for a job's end or a signal. POSIX passes the
// signalfd's records on through a pipe per job; Windows sets an event per job.
#pragma once

#include <cstddef>
#include <memory>

#include "wait_handle.h"

namespace tellwick::cli {

class RackSignals {
public:
    // `signal_fd`: the process's signal handle to watch, or kNoWaitHandle.
    RackSignals(std::size_t jobs, WaitHandle signal_fd);
    ~RackSignals();
    RackSignals(const RackSignals&) = delete;
    RackSignals& operator=(const RackSignals&) = delete;

    // Job `index`'s handle, which reads like `signal_fd`.
    WaitHandle ForJob(std::size_t index) const;
    // Any job's thread, once its job has returned: wakes Await.
    void JobEnded();
    // Waits until a job has ended or a signal has arrived, and passes a signal on to every
    // job. The signal's number, 0 for a job's end, or -1 when the wait itself failed.
    int Await();
    // Tells every job to stop, as a SIGTERM passed on would.
    void StopAll();

private:
    struct Handles;
    std::unique_ptr<Handles> handles_;
};

}  // namespace tellwick::cli
