// The signals that end the console tool (Ctrl-C, SIGTERM, and SIGHUP from a closed terminal
// or a dropped session) as a readable descriptor: the signals are blocked in every thread
// (so they must be blocked before any thread starts) and arrive through a signalfd that the
// event loop watches. No work runs in a signal handler. On Windows the console's Ctrl-C,
// Ctrl-Break and close set an event instead (signal_watch_win32.cpp).
#pragma once

#include "wait_handle.h"

namespace tellwick::cli {

class SignalWatch {
public:
    SignalWatch();  // blocks the signals in the calling thread and opens the signalfd
    ~SignalWatch();
    SignalWatch(const SignalWatch&) = delete;
    SignalWatch& operator=(const SignalWatch&) = delete;

    WaitHandle fd() const { return fd_; }

private:
    WaitHandle fd_ = kNoWaitHandle;
};

// "SIGINT", "SIGTERM", "SIGHUP", or "a signal".
const char* SignalName(int signal);

}  // namespace tellwick::cli
