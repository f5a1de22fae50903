#include "core/worker_stop.h"

#include <utility>

namespace tellwick {
namespace {
// A plain pointer to the scope: a thread_local object with a destructor of its own would run
// at thread exit, which the Windows threading runtime does not survive reliably.
thread_local const ScopedStopToken* t_current = nullptr;
}  // namespace

std::stop_token CurrentStopToken() {
    return t_current ? t_current->token() : std::stop_token();
}

WaitPoint* CurrentStopWake(const std::stop_token& stop) {
    if (!t_current || !(t_current->token() == stop))
        return nullptr;
    return t_current->wake();
}

ScopedStopToken::ScopedStopToken(std::stop_token token)
    : token_(std::move(token)),
      on_stop_(token_, NotifyWake{&wake_}),
      previous_(std::exchange(t_current, this)) {}

ScopedStopToken::~ScopedStopToken() {
    t_current = previous_;
}

}  // namespace tellwick
