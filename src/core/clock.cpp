#include "core/clock.h"

#include <pthread.h>

#include <condition_variable>
#include <mutex>

namespace tellwick {
namespace {

// The wait objects of one pause. libstdc++ never destroys the native mutex of a std::mutex,
// which costs nothing where the C library keeps it inside the object; the Windows threading
// runtime allocates it on first use, so it is destroyed here or every pause would leak it.
struct PauseWait {
    std::mutex m;
    std::condition_variable cv;
    ~PauseWait() { pthread_mutex_destroy(m.native_handle()); }
};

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
    // The wait objects live on this pause's stack: a wait object kept per thread (thread_local)
    // hangs the thread's exit under the Windows threading runtime.
    PauseWait w;
    // A stop notifies under the mutex, so it cannot fall between the check and the wait. The
    // callback is made before the lock is taken and ends after it is released: it may run at
    // once on this thread, and its removal waits for a run on another thread to finish.
    std::stop_callback wake(stop, [&w] {
        std::lock_guard guard(w.m);
        w.cv.notify_all();
    });
    std::unique_lock lock(w.m);
    w.cv.wait_for(lock, real, [&] { return stop.stop_requested(); });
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
