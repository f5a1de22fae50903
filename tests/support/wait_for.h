// The tests' one way to wait for a state that no notification announces: look at it until it
// holds, within a bound. The short sleep between looks paces the poll; it never stands in
// for the state.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace tellwick::testing {

// Looks at `condition` every `interval` until it holds; false when `timeout` passes first.
inline bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout,
                    std::chrono::milliseconds interval = std::chrono::milliseconds(1)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(interval);
    }
    return true;
}

}  // namespace tellwick::testing
