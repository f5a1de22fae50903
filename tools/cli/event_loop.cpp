#include "event_loop.h"

#include <algorithm>
#include <cstdint>

namespace tellwick::cli {

void EventLoop::Post(std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    Wake();
}

void EventLoop::Interrupt(int signal) {
    interrupt_.store(signal);
    Wake();
}

void EventLoop::SetTimerHandler(Timer timer, std::function<void()> on_expiry) {
    std::lock_guard lock(mutex_);
    state(timer).on_expiry = std::move(on_expiry);
}

void EventLoop::ArmTimer(Timer timer, std::chrono::milliseconds interval) {
    {
        std::lock_guard lock(mutex_);
        TimerState& t = state(timer);
        t.interval = std::max<Clock::duration>(interval, std::chrono::milliseconds(1));
        t.next_expiry = Clock::now() + *t.interval;
    }
    Wake();
}

void EventLoop::DisarmTimer(Timer timer) {
    std::lock_guard lock(mutex_);
    state(timer).interval.reset();
}

bool EventLoop::timer_armed(Timer timer) const {
    std::lock_guard lock(mutex_);
    return state(timer).interval.has_value();
}

bool EventLoop::RunPostedTasks() {
    bool ran = false;
    for (;;) {
        std::function<void()> task;
        {
            std::lock_guard lock(mutex_);
            if (tasks_.empty())
                return ran;
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        task();
        ran = true;
    }
}

bool EventLoop::RunTimerIfDue(Timer timer) {
    std::function<void()> handler;
    {
        std::lock_guard lock(mutex_);
        TimerState& t = state(timer);
        if (!t.interval || Clock::now() < t.next_expiry)
            return false;
        if (timer == Timer::Answer) {
            t.interval.reset();
        } else {
            // Like a window timer: expiries missed while busy collapse into one.
            t.next_expiry = Clock::now() + *t.interval;
        }
        handler = t.on_expiry;
    }
    if (handler)
        handler();
    return true;
}

int EventLoop::PollTimeoutMs(std::optional<Clock::time_point> deadline) const {
    std::optional<Clock::time_point> next = deadline;
    {
        std::lock_guard lock(mutex_);
        for (const TimerState& t : timers_) {
            if (t.interval && (!next || t.next_expiry < *next))
                next = t.next_expiry;
        }
    }
    if (!next)
        return -1;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*next - Clock::now());
    return static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, 60'000));
}

EventLoop::Result EventLoop::Run(const std::function<bool()>& finished,
                                 std::optional<Clock::time_point> deadline) {
    for (;;) {
        RunPostedTasks();
        RunTimerIfDue(Timer::Update);
        RunTimerIfDue(Timer::Answer);
        if (finished())
            return Result::Finished;
        if (const int signal = interrupt_.exchange(0); signal != 0) {
            last_signal_.store(signal);
            return Result::Signalled;
        }
        if (deadline && Clock::now() >= *deadline)
            return Result::DeadlineReached;

        if (WaitForWake(PollTimeoutMs(deadline)))
            return Result::Signalled;
    }
}

}  // namespace tellwick::cli
