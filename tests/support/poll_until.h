// Waiting for a state that no call or event announces: the condition is looked at every
// millisecond until it holds or the time is up.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace tellwick::testing {

inline bool PollUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace tellwick::testing
