#include "core/worker_stop.h"

#include <utility>

namespace tellwick {
namespace {
// A plain pointer to the token that the scope holds: a thread_local object with a destructor
// of its own would run at thread exit, which the Windows threading runtime does not survive
// reliably.
thread_local const std::stop_token* t_current = nullptr;
}  // namespace

std::stop_token CurrentStopToken() {
    return t_current ? *t_current : std::stop_token();
}

ScopedStopToken::ScopedStopToken(std::stop_token token)
    : token_(std::move(token)), previous_(std::exchange(t_current, &token_)) {}

ScopedStopToken::~ScopedStopToken() {
    t_current = previous_;
}

}  // namespace tellwick
