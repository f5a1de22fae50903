// The console tool's stand-in for the window's message loop: its main thread runs the tasks
// that worker threads post, the window's two timers, and waits for an outcome, a deadline or
// a signal.
#pragma once

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <utility>

#include "wait_handle.h"

namespace tellwick::cli {

class EventLoop {
public:
    using Clock = std::chrono::steady_clock;
    enum class Result { Finished, DeadlineReached, Signalled };
    // The window's timers: the update timer repeats, the answer timer expires once.
    enum class Timer { Update, Answer };

    EventLoop();
    ~EventLoop();
    EventLoop(const EventLoop&) = delete;
    EventLoop& operator=(const EventLoop&) = delete;

    // Any thread. Runs `task` on the loop's thread at its next turn; never waits.
    void Post(std::function<void()> task);
    // Any thread. Makes the loop look at its finish condition again.
    void Wake();

    // Arm replaces any interval armed before and starts the count afresh. Any thread;
    // `on_expiry` runs on the loop's thread.
    void SetTimerHandler(Timer timer, std::function<void()> on_expiry);
    void ArmTimer(Timer timer, std::chrono::milliseconds interval);
    void DisarmTimer(Timer timer);
    bool timer_armed(Timer timer) const;

    // A handle that becomes ready when the process is asked to end (a signalfd; on Windows
    // the event of the console control handler). When it does, `Run` returns Signalled.
    void WatchSignals(WaitHandle signal_fd) { signal_fd_ = signal_fd; }
    // Any thread: the current or next `Run` returns Signalled, as if `signal` had arrived.
    // For a loop that does not watch the signals itself.
    void Interrupt(int signal);
    // The signal of the last Signalled.
    int signal() const { return last_signal_.load(); }

    // Runs posted tasks and timer expiries until `finished` returns true (checked after each
    // task, expiry and wake), the deadline passes, or a signal arrives.
    Result Run(const std::function<bool()>& finished,
               std::optional<Clock::time_point> deadline = std::nullopt);

private:
    struct TimerState {
        std::function<void()> on_expiry;
        std::optional<Clock::duration> interval;  // armed while set
        Clock::time_point next_expiry{};
    };

    TimerState& state(Timer timer) { return timers_[static_cast<int>(timer)]; }
    const TimerState& state(Timer timer) const { return timers_[static_cast<int>(timer)]; }
    bool RunPostedTasks();
    bool RunTimerIfDue(Timer timer);
    int PollTimeoutMs(std::optional<Clock::time_point> deadline) const;
    // Sleeps until Wake, a signal or the time-out (-1: none). True when a signal arrived.
    bool WaitForWake(int timeout_ms);

    WaitHandle wake_fd_ = kNoWaitHandle;
    WaitHandle signal_fd_ = kNoWaitHandle;
    std::atomic<int> interrupt_{0};
    std::atomic<int> last_signal_{0};
    mutable std::mutex mutex_;
    std::deque<std::function<void()>> tasks_;
    TimerState timers_[2];
};

}  // namespace tellwick::cli
