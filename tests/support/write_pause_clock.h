// A sped-up clock through which a test sees the pause before each write (10 ms), and can
// hold those pauses until the pausing thread is asked to stop, so that a Close or a Stop lands
// inside one every run. A writer that has begun its pause holds the writer's turn.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "core/clock.h"

namespace tellwick::testing {

class WritePauseClock final : public Clock {
public:
    explicit WritePauseClock(double speedup) : scaled_(speedup) {}

    // From now on each write's pause lasts until the pausing thread is asked to stop.
    void HoldWritePauses() {
        std::lock_guard lock(mutex_);
        hold_ = true;
    }
    // Waits until `count` write pauses have begun; false on time-out.
    bool WaitForWritePauses(int count, std::chrono::milliseconds timeout) const {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return pauses_ >= count; });
    }

    // How many write pauses have begun so far.
    int write_pauses() const {
        std::lock_guard lock(mutex_);
        return pauses_;
    }

    TimePoint Now() const override { return scaled_.Now(); }
    Duration ToRealTime(Duration d) const override { return scaled_.ToRealTime(d); }
    bool Pause(Duration d, std::stop_token stop) const override {
        if (d != std::chrono::milliseconds(10))
            return scaled_.Pause(d, stop);
        std::unique_lock lock(mutex_);
        ++pauses_;
        changed_.notify_all();
        if (!hold_) {
            lock.unlock();
            return scaled_.Pause(d, stop);
        }
        // Bounded, so that a stop that never comes fails the test instead of hanging it.
        changed_.wait_for(lock, stop, std::chrono::seconds(10), [] { return false; });
        return !stop.stop_requested();
    }

private:
    ScaledClock scaled_;
    mutable std::mutex mutex_;
    mutable std::condition_variable_any changed_;
    bool hold_ = false;
    mutable int pauses_ = 0;
};

}  // namespace tellwick::testing
