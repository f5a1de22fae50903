// The stop token of the worker thread that is running now. Reply handlers run deep inside the
// receive thread's parser call, and their pauses and message boxes must still end at once when
// that thread is asked to stop; the thread publishes its token here for them. With the token
// goes the wait point that the worker's pauses sleep on, which its stop wakes: one for the
// worker's life, so that a pause makes nothing of its own.
#pragma once

#include <stop_token>

#include "core/wait_point.h"

namespace tellwick {

// The calling thread's stop token, or a token that never stops (the UI thread, a test).
std::stop_token CurrentStopToken();

// The wait point of the calling worker when `stop` is the token it published; its stop
// notifies it. nullptr on any other thread, or for any other token.
WaitPoint* CurrentStopWake(const std::stop_token& stop);

// Publishes `token` as the calling thread's stop token for the life of the scope.
class ScopedStopToken {
public:
    explicit ScopedStopToken(std::stop_token token);
    ~ScopedStopToken();
    ScopedStopToken(const ScopedStopToken&) = delete;
    ScopedStopToken& operator=(const ScopedStopToken&) = delete;

    const std::stop_token& token() const { return token_; }
    WaitPoint* wake() const { return &wake_; }

private:
    struct NotifyWake {
        WaitPoint* wake;
        void operator()() const noexcept { wake->Notify(); }
    };

    std::stop_token token_;
    mutable WaitPoint wake_;  // woken by nothing but the stop
    std::stop_callback<NotifyWake> on_stop_;
    const ScopedStopToken* previous_;
};

}  // namespace tellwick
