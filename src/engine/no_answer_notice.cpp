#include "engine/no_answer_notice.h"

#include <algorithm>
#include <utility>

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
    watched_.reset();
    if (service_.awaited() == AwaitedAnswer::None)
        return;  // nothing was sent
    watched_ = service_.requests_sent();
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(
        clock_.ToRealTime(std::chrono::duration_cast<Clock::Duration>(kServiceSilence)));
    bridge_.StartAnswerTimer(static_cast<int>(std::max<std::int64_t>(wait.count(), 1)));
}

void ServiceAnswerWatch::OnTimer() {
    const std::optional<std::uint32_t> watched = std::exchange(watched_, std::nullopt);
    if (watched && service_.requests_sent() == *watched &&
        service_.awaited() != AwaitedAnswer::None)
        bridge_.SetStatusText(kNoAnswerText);
}

}  // namespace tellwick
