#include "outcome_log.h"

#include <utility>

namespace tellwick::cli {

void OutcomeLog::OnEngineEvent(const EngineEvent& event) {
    bool news = true;
    {
        std::lock_guard lock(mutex_);
        // The device answers every target request of Connecting: only the first answer of
        // each kind is news, and the later ones, out of turn, change nothing.
        if (const auto* answered = std::get_if<PhaseAnswered>(&event))
            news = Record(*answered);
        else
            std::visit([this](const auto& e) { Record(e); }, event);
        if (std::holds_alternative<ReplyOutOfTurn>(event))
            news = false;
    }
    if (on_event_)
        on_event_(event, news);
}

OutcomeFacts OutcomeLog::facts() const {
    std::lock_guard lock(mutex_);
    return facts_;
}

void OutcomeLog::Record(const TransferStarted& e) {
    facts_.block_count = e.block_count;
    facts_.blocks_accepted = 0;
    facts_.transfer_end.reset();
}

void OutcomeLog::Record(const UpdateEnded& e) {
    // The first judgement is the update's; the engine makes only one per update.
    if (!facts_.update_end)
        facts_.update_end = e.outcome;
}

bool OutcomeLog::Record(const PhaseAnswered& e) {
    bool* const answered = e.subcode == subcode::kReset          ? &facts_.reset_answered
                           : e.subcode == subcode::kSelectTarget ? &facts_.target_answered
                                                                 : nullptr;
    return answered && !std::exchange(*answered, true);
}

}  // namespace tellwick::cli
