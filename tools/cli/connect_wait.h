// The first two phases of an update repeat their request until the device answers. The
// console tool bounds each of them, so that a device that is not there fails in seconds
// rather than at the update's deadline.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "port_session.h"

namespace tellwick::cli {

struct ConnectWait {
    PortSession::End end = PortSession::End::Decided;
    // Set when a phase got no answer within its bound; the update still runs.
    std::optional<std::string> failure;
};

// Waits for the device's answer to the reset request, then to the target selection, each
// within `connect_s` (nothing: kConnectTimeoutS; 0 or too large to count: no bound) and all
// within `deadline`. Ends early, as Decided, when `decided` holds or the line returns the
// tool's own frames. Decided with no failure once the target selection was answered.
ConnectWait AwaitConnection(PortSession& session, std::optional<double> connect_s,
                            std::optional<std::chrono::steady_clock::time_point> deadline,
                            const std::function<bool(const OutcomeFacts&)>& decided,
                            const std::string& target_name);

}  // namespace tellwick::cli
