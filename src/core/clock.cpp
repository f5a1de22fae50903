#include "core/clock.h"

#include <thread>

#include "core/wait_point.h"
#include "core/worker_stop.h"

namespace tellwick {
namespace {

// Sleeps on `wake`, which the stop notifies, until `deadline`; false when stopped.
bool SleepUnlessStopped(WaitPoint& wake, const std::stop_token& stop,
                        std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        const auto ticket = wake.Ticket();
        if (stop.stop_requested())
            return false;
        if (std::chrono::steady_clock::now() >= deadline)
            return true;
        wake.WaitUntil(ticket, deadline);
    }
}

class SteadyClock final : public Clock {
public:
    TimePoint Now() const override { return std::chrono::steady_clock::now(); }
    bool Pause(Duration d, std::stop_token stop) const override {
        return PauseUnlessStopped(d, std::move(stop));
    }
    Duration ToRealTime(Duration d) const override { return d; }
};

}  // namespace

bool PauseUnlessStopped(Clock::Duration real, std::stop_token stop) {
    if (stop.stop_requested())
        return false;
    if (real <= Clock::Duration::zero())
        return true;
    if (!stop.stop_possible()) {
        std::this_thread::sleep_for(real);
        return true;
    }
    const auto deadline = std::chrono::steady_clock::now() + real;
    if (ScopedStopToken* const worker = CurrentWorker(stop)) {
        // A reply handler's closing pause is owed until the receive thread reads again.
        if (worker->OweIfClosing(deadline))
            return true;
        // A worker's pause sleeps on the wait point that the worker keeps for its life. Any
        // other wait point costs nothing to make, but its stop callback does where the C++
        // runtime makes a semaphore for each.
        return SleepUnlessStopped(worker->wake(), stop, deadline);
    }
    WaitPoint wake;
    std::stop_callback notify(stop, [&wake] { wake.Notify(); });
    return SleepUnlessStopped(wake, stop, deadline);
}

Clock& RealClock() {
    static SteadyClock clock;
    return clock;
}

ScaledClock::ScaledClock(double speedup)
    : speedup_(speedup), origin_(std::chrono::steady_clock::now()) {}

Clock::TimePoint ScaledClock::Now() const {
    const auto real = std::chrono::steady_clock::now() - origin_;
    return origin_ + std::chrono::duration_cast<Duration>(real * speedup_);
}

bool ScaledClock::Pause(Duration d, std::stop_token stop) const {
    return PauseUnlessStopped(ToRealTime(d), std::move(stop));
}

Clock::Duration ScaledClock::ToRealTime(Duration d) const {
    return std::chrono::duration_cast<Duration>(d / speedup_);
}

}  // namespace tellwick
