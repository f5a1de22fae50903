// The engine's typed events of one port, gathered as facts for the thread that decides the
// command's outcome. The decision rests on these facts only: never on a text that the
// window bridge shows, never on a percentage.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "core/engine_events.h"
#include "protocol/commands.h"

namespace tellwick::cli {

struct OutcomeFacts {
    // The block transfer, once it has begun.
    std::uint16_t block_count = 0;
    std::uint32_t blocks_accepted = 0;  // distinct blocks, each counted once
    std::uint32_t resends = 0;
    std::optional<TransferEnded> transfer_end;

    // The first DoneNotice, with the distinct blocks accepted when it came.
    struct Done {
        std::uint32_t blocks_accepted = 0;
        bool all_accepted = false;  // every block 0..n-1 of a transfer that had begun
    };
    std::optional<Done> done;

    std::optional<std::array<std::uint8_t, 3>> version;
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

// "1.2.10".
std::string VersionText(const std::array<std::uint8_t, 3>& numbers);

class OutcomeLog final : public EngineEventSink {
public:
    // `on_event` runs after each event is recorded, on the event's thread (to wake the
    // deciding thread); it must not wait.
    explicit OutcomeLog(std::function<void()> on_event) : on_event_(std::move(on_event)) {}

    void OnEngineEvent(const EngineEvent& event) override;
    OutcomeFacts facts() const;

private:
    static constexpr std::size_t kMaxBlocks = (kImageCapacity + kBlockSize - 1) / kBlockSize;

    void Record(const TransferStarted& e);
    void Record(const BlockAccepted& e);
    void Record(const ResendRequested&) { ++facts_.resends; }
    void Record(const TransferEnded& e) { facts_.transfer_end = e; }
    void Record(const DoneNoticeReceived&);
    void Record(const VersionReceived& e) { facts_.version = e.numbers; }
    void Record(const TemperatureReceived& e) { facts_.temperature = e.value; }
    void Record(const CalibrationAcknowledged&) { facts_.calibration_acknowledged = true; }
    void Record(const PortLost& e) { facts_.port_lost = e; }
    void Record(const PhaseAnswered& e);
    void Record(const OwnFrameReturned& e) {
        if (!facts_.own_frame)
            facts_.own_frame = e.command;
    }
    void Record(const VersionMalformed& e) { facts_.malformed_version_numbers = e.numbers; }
    void Record(const CalibrationAnsweredOther& e) {
        facts_.calibration_answered_other = e.subcode;
    }

    const std::function<void()> on_event_;
    mutable std::mutex mutex_;
    OutcomeFacts facts_;
    std::bitset<kMaxBlocks> accepted_;  // fixed: no allocation per block or per image
};

}  // namespace tellwick::cli
