#include "core/clock.h"

#include <condition_variable>
#include <mutex>

namespace tellwick {
namespace {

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
    // One wait object per thread, made on its first pause: a pause allocates nothing.
    thread_local std::mutex m;
    thread_local std::condition_variable_any cv;
    std::unique_lock lock(m);
    // The predicate never holds, so the wait ends on the time-out or the stop; tell which.
    cv.wait_for(lock, stop, real, [] { return false; });
    return !stop.stop_requested();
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
