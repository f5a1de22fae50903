#include "engine/no_answer_notice.h"

#include "core/window_bridge.h"
#include "service/answer_faults.h"
#include "service/service_commands.h"

namespace tellwick {

namespace {

const char* RepeatingPhaseName(UpdatePhase phase) {
    switch (phase) {
        case UpdatePhase::Reset:
            return "Reset";
        case UpdatePhase::Connecting:
            return "Connecting";
        default:
            return nullptr;
    }
}

}  // namespace

void UpdateSilenceNotice::Restart() {
    own_frames_.store(false);
    OnAnswer();
}

void UpdateSilenceNotice::OnAnswer() {
    last_answer_.store(clock_.Now().time_since_epoch().count());
}

std::optional<std::string> UpdateSilenceNotice::Text(UpdatePhase phase) const {
    const char* name = RepeatingPhaseName(phase);
    if (!name)
        return std::nullopt;
    if (own_frames())
        return std::string(kLineEchoStatusText);
    const Clock::TimePoint last{Clock::Duration(last_answer_.load())};
    if (clock_.Now() - last < kUpdateSilence)
        return std::nullopt;
    return std::string(name) + ": no answer from the device for " +
           std::to_string(kUpdateSilence.count()) + " s";
}

void ServiceAnswerWatch::Watch() {
    std::lock_guard lock(mutex_);
    if (watcher_.joinable()) {
        watcher_.request_stop();
        watcher_.join();
    }
    if (service_.awaited() == AwaitedAnswer::None)
        return;  // nothing was sent
    const std::uint32_t request = service_.requests_sent();
    watcher_ = std::jthread([this, request](std::stop_token stop) {
        if (!clock_.Pause(kServiceSilence, stop))
            return;
        if (service_.requests_sent() == request && service_.awaited() != AwaitedAnswer::None)
            bridge_.SetStatusText(kNoAnswerText);
    });
}

void ServiceAnswerWatch::Stop() {
    std::lock_guard lock(mutex_);
    if (watcher_.joinable()) {
        watcher_.request_stop();
        watcher_.join();
    }
}

}  // namespace tellwick
