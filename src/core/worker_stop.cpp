/*
 * Keeps a per-thread pointer to the innermost ScopedStopToken: each scope pushes itself on
 * construction and restores the outer one on destruction, so code deep in a worker's call stack
 * can reach that worker's stop token and wait point. On the receive thread, ClosingPausesOwed and
 * ReadExamination set flags on that scope for their lifetime. PauseClosingReply raises closing_
 * only while it asks the clock for a pause, so an OweIfClosing made meanwhile records a deadline
 * instead. SettleOwedPause then sleeps whatever of that deadline remains before the next read.
 */
#include "core/worker_stop.h"

#include <algorithm>
#include <utility>

namespace tellwick {
namespace {
// A plain pointer to the scope: a thread_local object with a destructor of its own would run
// at thread exit, which the Windows threading runtime does not survive reliably.
thread_local ScopedStopToken* t_current = nullptr;
}  // namespace

// A default-constructed token has no stop state, so it never reports a stop.
std::stop_token CurrentStopToken() {
    return t_current ? t_current->token() : std::stop_token();
}

// Tokens compare equal when they share one stop state, so a copy of the published token also
// matches.
ScopedStopToken* CurrentWorker(const std::stop_token& stop) {
    return t_current && t_current->token() == stop ? t_current : nullptr;
}

// on_stop_ is built after token_ and wake_ by member order; if a stop was already requested, the
// callback runs inside this constructor and notifies wake_ at once.
ScopedStopToken::ScopedStopToken(std::stop_token token)
    : token_(std::move(token)),
      on_stop_(token_, NotifyWake{&wake_}),
      previous_(std::exchange(t_current, this)) {}

ScopedStopToken::~ScopedStopToken() {
    t_current = previous_;
}

bool ScopedStopToken::OweIfClosing(std::chrono::steady_clock::time_point deadline) {
    if (!closing_)
        return false;
    // Keeps the later deadline, so two closing pauses owed in one read, ending at +10 ms and +5
    // ms, leave +10 ms owed, not their sum.
    owed_until_ = std::max(owed_until_, deadline);
    return true;
}

bool PauseClosingReply(const Clock& clock, Clock::Duration d) {
    ScopedStopToken* const worker = t_current;
    if (!worker || !worker->owing_allowed_)
        return clock.Pause(d, CurrentStopToken());
    worker->closing_ = true;
    const bool unstopped = clock.Pause(d, worker->token_);
    worker->closing_ = false;
    return unstopped;
}

ClosingPausesOwed::ClosingPausesOwed() {
    if (t_current)
        t_current->owing_allowed_ = true;
}

ClosingPausesOwed::~ClosingPausesOwed() {
    if (t_current)
        t_current->owing_allowed_ = false;
}

ReadExamination::ReadExamination() {
    if (t_current)
        t_current->examining_read_ = true;
}

ReadExamination::~ReadExamination() {
    if (t_current)
        t_current->examining_read_ = false;
}

bool BytesReadBehindThisReply() {
    const ScopedStopToken* const worker = t_current;
    return worker && worker->examining_read_ && !worker->owing_allowed_;
}

bool SettleOwedPause() {
    ScopedStopToken* const worker = t_current;
    if (!worker)
        return true;
    // owed_until_ is cleared before any sleep, so a stop during it leaves nothing owed for the
    // next read; a deadline already passed returns true without sleeping.
    const auto left = worker->owed_until_ - std::chrono::steady_clock::now();
    worker->owed_until_ = {};
    return left <= Clock::Duration::zero() || PauseUnlessStopped(left, worker->token_);
}

}  // namespace tellwick
