// The engine's typed events of one port, gathered as facts for the thread that ends the
// command. An update's outcome is the engine's own judgement (UpdateEnded), taken as it is:
// never a text that the window bridge shows, never a percentage.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "core/engine_events.h"
#include "protocol/commands.h"
#include "protocol/version_text.h"

namespace tellwick::cli {

struct OutcomeFacts {
    // The block transfer, once it has begun.
    std::uint16_t block_count = 0;
    std::uint32_t blocks_accepted = 0;  // distinct blocks, each counted once
    std::uint32_t resends = 0;
    std::uint32_t stray_acceptances = 0;
    std::uint32_t repeats = 0;  // blocks sent again for want of an answer
    std::optional<TransferEnded> transfer_end;
    // The engine's judgement of the update.
    std::optional<UpdateOutcome> update_end;

    std::optional<std::array<std::uint8_t, 3>> version;
    std::uint32_t version_answers = 0;  // every version answer, malformed ones included
    std::optional<float> temperature;
    bool calibration_acknowledged = false;
    std::optional<PortLost> port_lost;

    // What came instead of an answer, or before the update's first phases moved on.
    bool reset_answered = false;
    bool target_answered = false;
    std::optional<std::uint8_t> own_frame;  // the command code of the first one returned
    std::optional<std::uint16_t> malformed_version_numbers;
    std::optional<std::uint8_t> calibration_answered_other;
};

class OutcomeLog final : public EngineEventSink {
public:
    // `on_event` runs after each event is recorded, on the event's thread (to wake the
    // deciding thread, or to trace the event); it must not wait. `news` is false for an event
    // that changed no fact a waiter decides on.
    explicit OutcomeLog(std::function<void(const EngineEvent&, bool news)> on_event)
        : on_event_(std::move(on_event)) {}

    void OnEngineEvent(const EngineEvent& event) override;
    OutcomeFacts facts() const;

private:
    void Record(const TransferStarted& e);
    void Record(const BlockAccepted& e) { facts_.blocks_accepted = e.blocks_accepted; }
    void Record(const StrayAcceptance& e) { facts_.stray_acceptances = e.count; }
    void Record(const ResendRequested&) { ++facts_.resends; }
    void Record(const BlockRepeated&) { ++facts_.repeats; }
    void Record(const TransferEnded& e) { facts_.transfer_end = e; }
    void Record(const DoneNoticeReceived&) {}
    void Record(const UpdateEnded& e);
    void Record(const VersionReceived& e) {
        facts_.version = e.numbers;
        ++facts_.version_answers;
    }
    void Record(const TemperatureReceived& e) { facts_.temperature = e.value; }
    void Record(const CalibrationAcknowledged&) { facts_.calibration_acknowledged = true; }
    void Record(const PortLost& e) { facts_.port_lost = e; }
    bool Record(const PhaseAnswered& e);  // true when it is the first of its kind
    void Record(const OwnFrameReturned& e) {
        if (!facts_.own_frame)
            facts_.own_frame = e.command;
    }
    void Record(const VersionMalformed& e) {
        facts_.malformed_version_numbers = e.numbers;
        ++facts_.version_answers;
    }
    void Record(const CalibrationAnsweredOther& e) {
        facts_.calibration_answered_other = e.subcode;
    }
    void Record(const ReplyOutOfTurn&) {}  // traced only: it changed nothing
    void Record(const PhaseEntered&) {}    // shown only

    const std::function<void(const EngineEvent&, bool news)> on_event_;
    mutable std::mutex mutex_;
    OutcomeFacts facts_;
};

}  // namespace tellwick::cli
