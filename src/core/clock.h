// The time source of every pause and wait of the worker threads. Production uses the real
// steady clock; tests use a faster one so that long transfers and second-long pauses run
// quickly while keeping their proportions.
#pragma once

#include <chrono>
#include <stop_token>

namespace tellwick {

class Clock {
public:
    using Duration = std::chrono::nanoseconds;
    using TimePoint = std::chrono::steady_clock::time_point;

    virtual ~Clock() = default;
    // The clock's own time; for a sped-up clock, time as the protocol sees it.
    virtual TimePoint Now() const = 0;
    // Pauses for `d` of this clock's time. Returns false, at once, when `stop` is requested
    // before or during the pause.
    virtual bool Pause(Duration d, std::stop_token stop) const = 0;
    // How long a wait of `d` of this clock's time lasts on the steady clock.
    virtual Duration ToRealTime(Duration d) const = 0;
};

// The process's real clock.
Clock& RealClock();

// A clock that runs `speedup` times faster than the steady clock.
class ScaledClock final : public Clock {
public:
    explicit ScaledClock(double speedup);
    TimePoint Now() const override;
    bool Pause(Duration d, std::stop_token stop) const override;
    Duration ToRealTime(Duration d) const override;

private:
    double speedup_;
    TimePoint origin_;
};

// Sleeps for `real` steady-clock time, waking at once on a stop request. False if stopped.
bool PauseUnlessStopped(Clock::Duration real, std::stop_token stop);

}  // namespace tellwick
