// The device's side of the conversation, without any I/O: host bytes go in with their arrival
// times, replies come out through a ReplyLine with the time they may leave. The boot loader
// walks through reset, target selection, erase, program header and blocks; the service
// functions answer at any time. Every host frame is checked strictly, in form and in order,
// and each flaw is counted as a violation with a text.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "devsim/device_options.h"
#include "devsim/host_frame_reader.h"
#include "devsim/reply_shaper.h"
#include "devsim/update_summary.h"

namespace tellwick::devsim {

enum class DevicePhase {
    Idle,            // before the first ResetRequest
    ResetDone,       // ResetRequest answered
    TargetSelected,  // SelectTarget answered
    Erasing,         // EraseRequest answered, ReadyNotice not yet sent
    ReadySent,       // waiting for EraseDoneAck
    AwaitHeader,     // EraseDoneAck taken, waiting for ProgramHeader
    Programming,     // header accepted, blocks coming
    Finished,        // last block accepted; DoneNotice sent or due
};

const char* PhaseName(DevicePhase phase);

class DeviceLogic final : private HostFrameSink {
public:
    static constexpr std::size_t kMaxViolationTexts = 10'000;
    static constexpr std::size_t kMaxPendingSummaries = 64;

    DeviceLogic(const DeviceOptions& options, ReplyLine& line);

    void Feed(std::uint8_t byte, DeviceTime arrival);
    void Feed(std::span<const std::uint8_t> bytes, DeviceTime arrival);
    // Sends what is due by `now`: ReadyNotice after the erase, DoneNotice after the last block.
    void Tick(DeviceTime now);
    // The next time at which Tick has something to do.
    std::optional<DeviceTime> Deadline() const;

    DevicePhase phase() const { return phase_; }
    std::uint32_t violations() const { return violations_; }
    const std::vector<std::string>& violation_texts() const { return violation_texts_; }
    const std::vector<std::vector<std::uint8_t>>& host_frames() const { return host_frames_; }
    void ClearHostFrames() { host_frames_.clear(); }
    std::uint64_t host_frame_count() const { return host_frame_count_; }
    std::optional<float> last_calibration() const { return last_calibration_; }
    int last_target() const { return last_target_; }
    std::uint32_t expected_block() const { return next_block_; }
    // Set once the block named by drop_line_after_block has arrived: the line must go down.
    bool line_drop_requested() const { return line_drop_requested_; }
    // Set once the block named by mute_after_block has arrived: the device falls silent.
    bool mute_requested() const { return mute_requested_; }
    // Set once the block named by hold_line_after_block has arrived: the line must take
    // nothing more from the host.
    bool line_hold_requested() const { return line_hold_requested_; }

    // Completed updates, oldest first.
    std::size_t pending_summaries() const { return summaries_.size(); }
    std::optional<UpdateSummary> TakeSummary();

private:
    static constexpr std::size_t kMessageKinds = 9;

    struct UpdateRecord {
        bool active = false;
        std::array<std::uint32_t, kMessageKinds> frames{};
        std::uint32_t violations = 0;
        std::vector<std::string> violation_texts;
        std::uint32_t resends = 0;
        std::uint32_t distinct_blocks = 0;
        std::optional<DeviceTime> reset, select, erase, ready, ack, header, last_block, done;
    };

    void OnHostFrame(const HostFrame& frame, DeviceTime arrival) override;
    void OnViolation(std::string text) override;

    void OnReset(const HostFrame& frame, DeviceTime at);
    void OnSelectTarget(const HostFrame& frame, DeviceTime at);
    void OnErase(const HostFrame& frame, DeviceTime at);
    void OnEraseDoneAck(const HostFrame& frame, DeviceTime at);
    void OnProgramHeader(const HostFrame& frame, DeviceTime at);
    void OnProgramBlock(const HostFrame& frame, DeviceTime at);
    void AnswerBlock(const HostFrame& frame, DeviceTime at);
    void SendDone(DeviceTime at);
    // The last block is in (or the lie says so): DoneNotice follows at `done_at`.
    void FinishBlocks(DeviceTime at, DeviceTime done_at);
    // --done-while-owed and --back-then-done: the resend request after the last acceptance.
    void GoBackAfterLast(DeviceTime at);
    void OnVersion(const HostFrame& frame, DeviceTime at);
    void OnCalibrate(const HostFrame& frame, DeviceTime at);
    void OnTemperature(const HostFrame& frame, DeviceTime at);

    bool ExpectPayload(const HostFrame& frame, std::span<const std::uint8_t> wanted);
    void WrongPhase(const HostFrame& frame);
    void AcceptBlock(std::uint16_t block, std::span<const std::uint8_t> data, DeviceTime at);
    void RequestBlock(std::uint16_t wanted, DeviceTime at);
    std::size_t BlockLength(std::uint32_t block) const;
    void Reply(std::uint8_t command, std::span<const std::uint8_t> payload, DeviceTime at);
    void StatusReply(std::uint8_t subcode, DeviceTime at);
    void FinishUpdate(DeviceTime at);

    const DeviceOptions& options_;
    ReplyLine& line_;
    HostFrameReader reader_;
    DevicePhase phase_ = DevicePhase::Idle;
    UpdateRecord record_;

    int last_target_ = -1;
    std::optional<float> last_calibration_;
    std::uint32_t image_size_ = 0;
    std::uint32_t block_count_ = 0;
    std::uint32_t next_block_ = 0;
    bool block_seen_ = false;
    std::uint32_t blocks_received_ = 0;  // ProgramBlocks of this update, repeats included
    bool resend_to_sent_ = false;
    bool stray_sent_ = false;
    bool resend_after_last_sent_ = false;
    bool ack_dropped_ = false;
    int done_on_acceptance_ = -1;  // --back-then-done: the block whose acceptance ends it
    std::int64_t last_jump_origin_ = -1;
    // Allocated once: the largest image and a state byte per block.
    std::vector<std::uint8_t> image_;
    std::vector<std::uint8_t> block_state_;

    std::optional<DeviceTime> ready_due_;
    std::optional<DeviceTime> done_due_;
    std::optional<DeviceTime> go_back_due_;
    bool line_drop_requested_ = false;
    bool mute_requested_ = false;
    bool line_hold_requested_ = false;

    std::uint32_t violations_ = 0;
    std::vector<std::string> violation_texts_;
    std::vector<std::vector<std::uint8_t>> host_frames_;
    std::uint64_t host_frame_count_ = 0;
    std::deque<UpdateSummary> summaries_;
    // The longest reply: a StatusReply of 256 payload bytes (--version-bytes 255).
    std::array<std::uint8_t, 262> reply_buffer_{};
};

}  // namespace tellwick::devsim
