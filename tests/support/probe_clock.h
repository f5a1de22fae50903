// A sped-up clock that tells a test which waits the threads asked of it: each Pause and each
// wait timed through ToRealTime is counted by its length in clock time. A test then waits for
// a thread to have begun a wait instead of sleeping until it probably has, and checks the
// length asked for exactly instead of an upper bound on a busy machine's time.
#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>

#include "core/clock.h"

namespace tellwick::testing {

class ProbeClock final : public Clock {
public:
    explicit ProbeClock(double speedup) : scaled_(speedup) {}

    // How many waits of `length` have begun so far.
    int WaitsOf(Duration length) const {
        std::lock_guard lock(mutex_);
        const auto it = asked_.find(length);
        return it == asked_.end() ? 0 : it->second;
    }
    // Waits until `count` waits of `length` have begun; false on time-out.
    bool WaitForWaitsOf(Duration length, int count, std::chrono::milliseconds timeout) const {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] {
            const auto it = asked_.find(length);
            return it != asked_.end() && it->second >= count;
        });
    }

    TimePoint Now() const override { return scaled_.Now(); }
    Duration ToRealTime(Duration d) const override {
        Count(d);
        return scaled_.ToRealTime(d);
    }
    bool Pause(Duration d, std::stop_token stop) const override {
        Count(d);
        {
            std::lock_guard lock(mutex_);
            ++pausing_;
        }
        const bool whole = scaled_.Pause(d, stop);
        std::lock_guard lock(mutex_);
        --pausing_;
        return whole;
    }
    // How many threads are inside a Pause now: a thread held elsewhere is not pausing.
    int pausing() const {
        std::lock_guard lock(mutex_);
        return pausing_;
    }

private:
    void Count(Duration d) const {
        std::lock_guard lock(mutex_);
        ++asked_[d];
        changed_.notify_all();
    }

    ScaledClock scaled_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    mutable std::map<Duration, int> asked_;
    mutable int pausing_ = 0;
};

}  // namespace tellwick::testing
