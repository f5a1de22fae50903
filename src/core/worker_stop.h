// The stop token of the worker thread that is running now. Reply handlers run deep inside the
// receive thread's parser call, and their pauses and message boxes must still end at once when
// that thread is asked to stop; the thread publishes its token here for them.
#pragma once

#include <stop_token>

namespace tellwick {

// The calling thread's stop token, or a token that never stops (the UI thread, a test).
std::stop_token CurrentStopToken();

// Publishes `token` as the calling thread's stop token for the life of the scope.
class ScopedStopToken {
public:
    explicit ScopedStopToken(std::stop_token token);
    ~ScopedStopToken();
    ScopedStopToken(const ScopedStopToken&) = delete;
    ScopedStopToken& operator=(const ScopedStopToken&) = delete;

private:
    std::stop_token token_;
    const std::stop_token* previous_;
};

}  // namespace tellwick
