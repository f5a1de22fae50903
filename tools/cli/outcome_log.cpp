#include "outcome_log.h"

namespace tellwick::cli {

std::string VersionText(const std::array<std::uint8_t, 3>& numbers) {
    return std::to_string(numbers[0]) + "." + std::to_string(numbers[1]) + "." +
           std::to_string(numbers[2]);
}

void OutcomeLog::OnEngineEvent(const EngineEvent& event) {
    {
        std::lock_guard lock(mutex_);
        std::visit([this](const auto& e) { Record(e); }, event);
    }
    if (on_event_)
        on_event_();
}

OutcomeFacts OutcomeLog::facts() const {
    std::lock_guard lock(mutex_);
    return facts_;
}

void OutcomeLog::Record(const TransferStarted& e) {
    // A transfer begun afresh is judged afresh: what an earlier one had accepted does not
    // count for it.
    accepted_.reset();
    facts_.block_count = e.block_count;
    facts_.blocks_accepted = 0;
    facts_.transfer_end.reset();
}

void OutcomeLog::Record(const BlockAccepted& e) {
    if (e.block >= facts_.block_count || accepted_.test(e.block))
        return;
    accepted_.set(e.block);
    ++facts_.blocks_accepted;
}

void OutcomeLog::Record(const DoneNoticeReceived&) {
    if (facts_.done)
        return;
    facts_.done =
        OutcomeFacts::Done{facts_.blocks_accepted,
                           facts_.block_count > 0 && facts_.blocks_accepted == facts_.block_count};
}

void OutcomeLog::Record(const PhaseAnswered& e) {
    if (e.subcode == subcode::kReset)
        facts_.reset_answered = true;
    if (e.subcode == subcode::kSelectTarget)
        facts_.target_answered = true;
}

}  // namespace tellwick::cli
