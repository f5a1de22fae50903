// A serial driver's output queue as TIOCOUTQ reports it. A pseudo-terminal always reports it
// empty, so a UART whose line hardware flow control holds, with a frame still waiting in its
// driver, is shown by saying how many bytes wait.
#pragma once

#include <atomic>

#include "serial/posix/port_system_calls.h"

namespace tellwick::testing {

class FakeOutputQueue {
public:
    FakeOutputQueue() { waiting_ = 0; }
    ~FakeOutputQueue() { waiting_ = 0; }
    // The bytes the driver says are waiting from now on.
    void Hold(int bytes) { waiting_ = bytes; }
    // The link's system calls, this queue in place of the driver's.
    static PortSystemCalls Calls() {
        PortSystemCalls calls = RealPortSystemCalls();
        calls.queued_output = [](int) { return waiting_.load(); };
        return calls;
    }

private:
    static inline std::atomic<int> waiting_{0};
};

}  // namespace tellwick::testing
