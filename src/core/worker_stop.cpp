#include "core/worker_stop.h"

#include <utility>

namespace tellwick {
namespace {
thread_local std::stop_token t_current;
}

std::stop_token CurrentStopToken() {
    return t_current;
}

ScopedStopToken::ScopedStopToken(std::stop_token token)
    : previous_(std::exchange(t_current, std::move(token))) {}

ScopedStopToken::~ScopedStopToken() {
    t_current = std::move(previous_);
}

}  // namespace tellwick
