// The signals that end the console tool (Ctrl-C, SIGTERM, and SIGHUP from a closed terminal
// or a dropped session) as a readable descriptor: the signals are blocked in every thread
// (so they must be blocked before any thread starts) and arrive through a signalfd that the
// event loop watches. No work runs in a signal handler.
#pragma once

namespace tellwick::cli {

class SignalWatch {
public:
    SignalWatch();  // blocks the signals in the calling thread and opens the signalfd
    ~SignalWatch();
    SignalWatch(const SignalWatch&) = delete;
    SignalWatch& operator=(const SignalWatch&) = delete;

    int fd() const { return fd_; }

private:
    int fd_ = -1;
};

// "SIGINT", "SIGTERM", "SIGHUP", or "a signal".
const char* SignalName(int signal);

}  // namespace tellwick::cli
