#include "outcome_log.h"

namespace tellwick::cli {

void OutcomeLog::OnEngineEvent(const EngineEvent& event) {
    {
        std::lock_guard lock(mutex_);
        std::visit([this](const auto& e) { Record(e); }, event);
    }
    if (on_event_)
        on_event_(event);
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

void OutcomeLog::Record(const PhaseAnswered& e) {
    if (e.subcode == subcode::kReset)
        facts_.reset_answered = true;
    if (e.subcode == subcode::kSelectTarget)
        facts_.target_answered = true;
}

}  // namespace tellwick::cli
