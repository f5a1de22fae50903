// A sped-up clock that tells a test which waits the threads asked of it: each Pause and each
// wait timed through ToRealTime is counted by its length in clock time. A test then waits for
// a thread to have begun a wait instead of sleeping until it probably has, and checks the
// length asked for exactly instead of an upper bound on a busy machine's time.
#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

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

    // From now on, every pause of `length` that `thread` asks for lasts `real` instead (still
    // ending at once on a stop): a test slows that thread down at that pause.
    void Stretch(std::thread::id thread, Duration length, std::chrono::milliseconds real) {
        std::lock_guard lock(mutex_);
        stretch_ = Stretched{thread, length, real};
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
        const bool whole =
            StretchedFor(d) ? PauseUnlessStopped(stretch_.real, stop) : scaled_.Pause(d, stop);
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

    bool StretchedFor(Duration d) const {
        std::lock_guard lock(mutex_);
        return stretch_.thread == std::this_thread::get_id() && stretch_.length == d;
    }

    struct Stretched {
        std::thread::id thread;  // none: nothing is stretched
        Duration length{};
        std::chrono::milliseconds real{};
    };

    ScaledClock scaled_;
    Stretched stretch_;  // under mutex_; set before the thread asks for the pause
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    mutable std::map<Duration, int> asked_;
    mutable int pausing_ = 0;
};

}  // namespace tellwick::testing
