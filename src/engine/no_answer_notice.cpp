/*
 * Gives the window words when the device stays silent. UpdateSilenceNotice maps the engine's
 * current wait to phase and missing-reply words, shown once the silence has run.
 * ServiceAnswerWatch notes the request count when a request goes out. When the answer timer fires,
 * it shows the no-answer status only if that request is still the last one and still unanswered.
 */
#include "engine/no_answer_notice.h"

#include <algorithm>
#include <utility>

#include "core/window_bridge.h"
#include "service/answer_faults.h"
#include "service/service_commands.h"

namespace tellwick {

namespace {

// The phase text and what is missing: "Erase done" and "no ReadyNotice from the device".
struct WaitWords {
    const char* phase;
    const char* missing;
};

// BlockAnswer and None give no words, so Text shows no notice for them.
std::optional<WaitWords> WordsOf(UpdateWait wait) {
    switch (wait) {
        case UpdateWait::ResetAnswer:
            return WaitWords{"Reset", "no answer from the device"};
        case UpdateWait::TargetAnswer:
            return WaitWords{"Connecting", "no answer from the device"};
        case UpdateWait::EraseAnswer:
            return WaitWords{"Erase", "no answer to the erase request"};
        case UpdateWait::ReadyNotice:
            return WaitWords{"Erase done", "no ReadyNotice from the device"};
        case UpdateWait::HeaderAnswer:
            return WaitWords{"Start to program", "no answer to the program header"};
        case UpdateWait::DoneNotice:
            return WaitWords{kAwaitingConfirmationText, "no DoneNotice"};
        case UpdateWait::BlockAnswer:  // each block has its own watch
        case UpdateWait::None:
            break;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> UpdateSilenceNotice::Text(const UpdateEngine::Waiting& waiting) const {
    const auto words = WordsOf(waiting.what);
    if (!words)
        return std::nullopt;
    const bool connecting =
        waiting.what == UpdateWait::ResetAnswer || waiting.what == UpdateWait::TargetAnswer;
    if (connecting && own_frames())
        return std::string(kLineEchoStatusText);
    // A wait that began 7 s ago gives 7 < 10, so no notice yet; at 10 s or more the text is built.
    if (clock_.Now() - waiting.since < kUpdateSilence)
        return std::nullopt;
    return std::string(words->phase) + ": " + words->missing + " for " +
           std::to_string(kUpdateSilence.count()) + " s";
}

void ServiceAnswerWatch::Watch() {
    watched_.reset();
    if (service_.awaited() == AwaitedAnswer::None)
        return;  // nothing was sent
    watched_ = service_.requests_sent();
    // The 3 s silence goes through the clock's ToRealTime and is rounded up to whole milliseconds;
    // the timer is given at least 1 ms.
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(
        clock_.ToRealTime(std::chrono::duration_cast<Clock::Duration>(kServiceSilence)));
    bridge_.StartAnswerTimer(static_cast<int>(std::max<std::int64_t>(wait.count(), 1)));
}

void ServiceAnswerWatch::OnTimer() {
    // The exchange clears the watch first, so each expiry speaks at most once; an unchanged
    // request count means no newer request replaced the watched one.
    const std::optional<std::uint32_t> watched = std::exchange(watched_, std::nullopt);
    if (watched && service_.requests_sent() == *watched &&
        service_.awaited() != AwaitedAnswer::None)
        bridge_.SetStatusText(kNoAnswerText);
}

}  // namespace tellwick
