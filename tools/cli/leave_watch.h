// When has a finished board left its socket? A board with its own USB adapter takes its port
// with it: the port disappears. On an adapter fixed to the station the port stays, so the
// board is asked for its version, a request that changes nothing on it, twice a second: a
// board that has not answered for 2 s is taken as gone.
//
// The limit of the second rule: a board that stays but falls silent (it hangs, loses power,
// or runs firmware that does not answer in that state) is taken as gone too, and is flashed
// again if it answers the reset request later. The record of each board names the adapter's
// serial number where the system knows it, so that such a repeat can be told afterwards.
#pragma once

#include <chrono>
#include <string>

#include "wait_handle.h"

namespace tellwick::cli {

struct LeaveRule {
    std::chrono::milliseconds silence{2000};    // no answer for this long: the board is gone
    std::chrono::milliseconds ask_every{500};   // the version request's interval
    std::chrono::milliseconds look_every{250};  // how often a closed port is looked for
};

enum class Leaving { Left, Interrupted };

// Waits, as long as it takes, until the board on `port` has left by `rule`, or a signal
// arrives on `signal_fd`. Writes nothing but the version request, and only to `port`.
Leaving AwaitLeaving(const std::string& port, WaitHandle signal_fd, const LeaveRule& rule);

}  // namespace tellwick::cli
