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

void EventLoop::SetTimerHandler(std::function<void()> on_expiry) {
    std::lock_guard lock(mutex_);
    on_timer_ = std::move(on_expiry);
}

void EventLoop::ArmTimer(std::chrono::milliseconds interval) {
    {
        std::lock_guard lock(mutex_);
        interval_ = std::max<Clock::duration>(interval, std::chrono::milliseconds(1));
        next_expiry_ = Clock::now() + *interval_;
    }
    Wake();
}

void EventLoop::DisarmTimer() {
    std::lock_guard lock(mutex_);
    interval_.reset();
}

bool EventLoop::timer_armed() const {
    std::lock_guard lock(mutex_);
    return interval_.has_value();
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

bool EventLoop::RunTimerIfDue() {
    std::function<void()> handler;
    {
        std::lock_guard lock(mutex_);
        if (!interval_ || Clock::now() < next_expiry_)
            return false;
        // Like a window timer: expiries missed while busy collapse into one.
        next_expiry_ = Clock::now() + *interval_;
        handler = on_timer_;
    }
    if (handler)
        handler();
    return true;
}

int EventLoop::PollTimeoutMs(std::optional<Clock::time_point> deadline) const {
    std::optional<Clock::time_point> next;
    {
        std::lock_guard lock(mutex_);
        if (interval_)
            next = next_expiry_;
    }
    if (deadline && (!next || *deadline < *next))
        next = deadline;
    if (!next)
        return -1;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*next - Clock::now());
    return static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, 60'000));
}

EventLoop::Result EventLoop::Run(const std::function<bool()>& finished,
                                 std::optional<Clock::time_point> deadline) {
    for (;;) {
        RunPostedTasks();
        RunTimerIfDue();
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
