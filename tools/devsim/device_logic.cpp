/*
 * Simulates the device side of the firmware-update protocol as a phase machine driven by host
 * frames. Bytes go to a frame reader built on this object, and each host frame is dispatched in
 * OnHostFrame by command; the handlers check payloads and phases, record violations and answer
 * through `line_`, with every reply delayed by the reply delay. Events that come later, namely the
 * ReadyNotice, a go-back after the last block and the DoneNotice, are held as due times, and the
 * caller must call Tick when Deadline says so to fire them. Each update gathers its counts and
 * timestamps in `record_`; FinishUpdate turns them into an UpdateSummary that TakeSummary hands
 * out oldest first, while the faults in DeviceOptions bend the answers.
 */
#include "devsim/device_logic.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>

#include "devsim/fault_dice.h"
#include "protocol/commands.h"
#include "protocol/frame.h"

namespace tellwick::devsim {
namespace {

// The order here fixes the index of each host message in the record's frame counters and in the
// summary.
constexpr std::uint8_t kMessageCommands[] = {
    command::kResetRequest,   command::kEraseRequest,     command::kProgramHeader,
    command::kProgramBlock,   command::kEraseDoneAck,     command::kSelectTarget,
    command::kVersionRequest, command::kCalibrateRequest, command::kTemperatureRequest,
};

// A command not in the list maps to index 0.
std::size_t MessageIndex(std::uint8_t command) {
    for (std::size_t i = 0; i < std::size(kMessageCommands); ++i) {
        if (kMessageCommands[i] == command)
            return i;
    }
    return 0;
}

// Block state bits.
constexpr std::uint8_t kAccepted = 1;
// Marks a block that has already had its random repeat request, so that the --resend-same die is
// thrown once per block and the host can always get past it.
constexpr std::uint8_t kResentOnce = 2;

// Salts of the dice of the block faults.
enum Salt : std::uint64_t { kResendSame = 11, kResendBack, kBackDistance };

// Text longer than the 200-byte buffer is cut short by snprintf.
std::string Format(const char* format, auto... args) {
    char text[200];
    std::snprintf(text, sizeof text, format, args...);
    return text;
}

// Uppercase hexadecimal bytes separated by blanks, such as "0A FF 03".
std::string HexBytes(std::span<const std::uint8_t> bytes) {
    std::string text;
    for (const std::uint8_t b : bytes) {
        if (!text.empty())
            text += ' ';
        text += Format("%02X", b);
    }
    return text;
}

// A phase whose start or end was never reached reports 0 ms.
double Milliseconds(const std::optional<DeviceTime>& from, const std::optional<DeviceTime>& to) {
    if (!from || !to)
        return 0;
    return std::chrono::duration<double, std::milli>(*to - *from).count();
}

}  // namespace

const char* PhaseName(DevicePhase phase) {
    switch (phase) {
        case DevicePhase::Idle:
            return "idle";
        case DevicePhase::ResetDone:
            return "reset";
        case DevicePhase::TargetSelected:
            return "target selected";
        case DevicePhase::Erasing:
            return "erasing";
        case DevicePhase::ReadySent:
            return "ready sent";
        case DevicePhase::AwaitHeader:
            return "waiting for the program header";
        case DevicePhase::Programming:
            return "programming";
        case DevicePhase::Finished:
            return "finished";
    }
    return "?";
}

// The image buffer and the per-block states are sized once for the largest image; each header then
// uses only its first part.
DeviceLogic::DeviceLogic(const DeviceOptions& options, ReplyLine& line)
    : options_(options),
      line_(line),
      reader_(*this),
      image_(kImageCapacity),
      block_state_(BlockCount(kImageCapacity)) {}

// Both Feed overloads stamp every byte with its arrival time, which the handlers use as the time
// of each event.
void DeviceLogic::Feed(std::uint8_t byte, DeviceTime arrival) {
    reader_.Feed(byte, arrival);
}

void DeviceLogic::Feed(std::span<const std::uint8_t> bytes, DeviceTime arrival) {
    for (const std::uint8_t b : bytes) reader_.Feed(b, arrival);
}

// Each event fires with its due time rather than `now`, so a late Tick leaves reply times and
// phase lengths unchanged. The go-back is checked before the done event because GoBackAfterLast
// can set a done event due at once, which this same call then sends.
void DeviceLogic::Tick(DeviceTime now) {
    reader_.Tick(now);
    if (ready_due_ && now >= *ready_due_) {
        const DeviceTime at = *ready_due_;
        ready_due_.reset();
        const std::uint8_t payload[] = {0x00};
        Reply(command::kReadyNotice, payload, at);
        // Extra erase answer, sent straight after the notice; OnErase then never schedules the
        // notice again.
        if (options_.late_erase_answer)
            StatusReply(subcode::kErase, at);
        // Only the first ReadyNotice marks the end of the erase phase.
        if (!record_.ready)
            record_.ready = at;
        // A notice repeated after an erase request in ReadySent leaves the phase unchanged.
        if (phase_ == DevicePhase::Erasing)
            phase_ = DevicePhase::ReadySent;
    }
    if (go_back_due_ && now >= *go_back_due_) {
        const DeviceTime at = *go_back_due_;
        go_back_due_.reset();
        GoBackAfterLast(at);
    }
    if (done_due_ && now >= *done_due_) {
        const DeviceTime at = *done_due_;
        done_due_.reset();
        const std::uint8_t payload[] = {0x00};
        Reply(command::kDoneNotice, payload, at);
        if (options_.done_twice)
            Reply(command::kDoneNotice, payload, at);
        // DoneNotice always ends the update, even when it comes early through --done-after or
        // --back-then-done.
        FinishUpdate(at);
    }
}

// The earliest of the reader's deadline and the three due times, or nothing when none is pending.
std::optional<DeviceTime> DeviceLogic::Deadline() const {
    std::optional<DeviceTime> next = reader_.Deadline();
    for (const auto& due : {ready_due_, done_due_, go_back_due_}) {
        if (due && (!next || *due < *next))
            next = due;
    }
    return next;
}

std::optional<UpdateSummary> DeviceLogic::TakeSummary() {
    if (summaries_.empty())
        return std::nullopt;
    UpdateSummary summary = std::move(summaries_.front());
    summaries_.pop_front();
    return summary;
}

// Every violation counts toward the total, but it joins the current update's record only while one
// is active; the record keeps at most 20 texts and the device at most kMaxViolationTexts.
void DeviceLogic::OnViolation(std::string text) {
    ++violations_;
    if (record_.active) {
        ++record_.violations;
        if (record_.violation_texts.size() < 20)
            record_.violation_texts.push_back(text);
    }
    if (violation_texts_.size() < kMaxViolationTexts)
        violation_texts_.push_back(std::move(text));
}

// Every host frame is counted, even one that the switch below ignores.
void DeviceLogic::OnHostFrame(const HostFrame& frame, DeviceTime at) {
    ++host_frame_count_;
    if (options_.keep_host_frames)
        host_frames_.emplace_back(frame.bytes.begin(), frame.bytes.end());
    // A ResetRequest outside the reset phase begins a new update; count it in that one.
    if (frame.command == command::kResetRequest) {
        // Dispatched before the counting below because OnReset may first replace the record, then
        // counts the reset in the new one.
        OnReset(frame, at);
        return;
    }
    if (record_.active)
        ++record_.frames[MessageIndex(frame.command)];
    switch (frame.command) {
        case command::kSelectTarget:
            return OnSelectTarget(frame, at);
        case command::kEraseRequest:
            return OnErase(frame, at);
        case command::kEraseDoneAck:
            return OnEraseDoneAck(frame, at);
        case command::kProgramHeader:
            return OnProgramHeader(frame, at);
        case command::kProgramBlock:
            return OnProgramBlock(frame, at);
        case command::kVersionRequest:
            return OnVersion(frame, at);
        case command::kCalibrateRequest:
            return OnCalibrate(frame, at);
        case command::kTemperatureRequest:
            return OnTemperature(frame, at);
        default:
            // Commands with no handler are counted and otherwise ignored.
            return;
    }
}

// A mismatch is a violation that names both byte sequences, such as "... with payload 02; it must
// be 01".
bool DeviceLogic::ExpectPayload(const HostFrame& frame, std::span<const std::uint8_t> wanted) {
    if (std::ranges::equal(frame.payload, wanted))
        return true;
    OnViolation(Format("%s with payload %s; it must be %s", HostMessageName(frame.command),
                       HexBytes(frame.payload).c_str(), HexBytes(wanted).c_str()));
    return false;
}

void DeviceLogic::WrongPhase(const HostFrame& frame) {
    OnViolation(Format("%s while %s", HostMessageName(frame.command), PhaseName(phase_)));
}

// A reset while the phase is already ResetDone counts as a repeat and keeps the record. Any other
// reset abandons the update, clearing the due events and the image bookkeeping, even when its
// payload then proves wrong.
void DeviceLogic::OnReset(const HostFrame& frame, DeviceTime at) {
    if (phase_ != DevicePhase::ResetDone) {
        // Whatever ran before is abandoned, as after the host's Stop.
        record_ = UpdateRecord{};
        record_.active = true;
        record_.reset = at;
        ready_due_.reset();
        done_due_.reset();
        go_back_due_.reset();
        image_size_ = 0;
        block_count_ = 0;
        next_block_ = 0;
        block_seen_ = false;
        last_jump_origin_ = -1;
    }
    ++record_.frames[MessageIndex(frame.command)];
    const std::uint8_t wanted[] = {kResetPayload};
    if (!ExpectPayload(frame, wanted))
        return;
    // Only a reset with the right payload moves the phase and gets an answer.
    phase_ = DevicePhase::ResetDone;
    StatusReply(subcode::kReset, at);
}

void DeviceLogic::OnSelectTarget(const HostFrame& frame, DeviceTime at) {
    // A second selection is allowed before erasing, so the host may change its target.
    if (phase_ != DevicePhase::ResetDone && phase_ != DevicePhase::TargetSelected) {
        return WrongPhase(frame);
    }
    const std::uint8_t target = frame.payload[0];
    // Targets run from the main board up to kTargetSpiFlash.
    if (target > kTargetSpiFlash) {
        OnViolation(Format("SelectTarget with unknown target byte 0x%02X", target));
        return;
    }
    // Kept even for a target that goes unanswered, so the summary names the last target asked for.
    last_target_ = target;
    // With --lacks-target the phase stays ResetDone and the host hears nothing.
    if (options_.lacks_target == target)
        return;  // no such target here: no answer
    // Only the first answered selection ends the reset phase.
    if (!record_.select)
        record_.select = at;
    phase_ = DevicePhase::TargetSelected;
    StatusReply(subcode::kSelectTarget, at);
}

void DeviceLogic::OnErase(const HostFrame& frame, DeviceTime at) {
    const std::uint8_t wanted[] = {kErasePayload};
    switch (phase_) {
        case DevicePhase::TargetSelected:
            if (!ExpectPayload(frame, wanted))
                return;
            record_.erase = at;
            phase_ = DevicePhase::Erasing;
            StatusReply(subcode::kErase, at);
            // The answer itself goes out after the reply delay, and Reply delays the ReadyNotice
            // again: with a 10 ms reply delay and a 50 ms erase time, a request at 0 is answered
            // at 10, `ready_due_` is 60 and the notice is sent at 70.
            ready_due_ = at + options_.reply_delay + options_.erase_time;
            if (options_.done_during_erase) {
                const std::uint8_t done[] = {0x00};
                Reply(command::kDoneNotice, done, at);
            }
            return;
        // A repeat during the erase is answered again and leaves the pending ReadyNotice where it
        // was.
        case DevicePhase::Erasing:
            if (ExpectPayload(frame, wanted))
                StatusReply(subcode::kErase, at);
            return;
        case DevicePhase::ReadySent:
            // A repeat that crossed the ReadyNotice: its answer sends the host back to waiting
            // for the erase, so the notice must follow once more.
            if (!ExpectPayload(frame, wanted))
                return;
            StatusReply(subcode::kErase, at);
            // With --late-erase-answer the ReadyNotice is not scheduled again, as the help text
            // promises.
            if (!options_.late_erase_answer)
                ready_due_ = at + options_.reply_delay + options_.erase_time;
            return;
        default:
            return WrongPhase(frame);
    }
}

void DeviceLogic::OnEraseDoneAck(const HostFrame& frame, DeviceTime at) {
    // A repeated acknowledgement is tolerated after the header, or after a repeated header, as
    // long as no block has come yet.
    const bool repeat =
        phase_ == DevicePhase::AwaitHeader || (phase_ == DevicePhase::Programming && !block_seen_);
    if (phase_ != DevicePhase::ReadySent && !repeat)
        return WrongPhase(frame);
    if (!ExpectPayload(frame, kEraseDoneAckPayload))
        return;
    // Only the first acknowledgement moves the phase and marks its time.
    if (phase_ == DevicePhase::ReadySent) {
        record_.ack = at;
        phase_ = DevicePhase::AwaitHeader;
    }
}

void DeviceLogic::OnProgramHeader(const HostFrame& frame, DeviceTime at) {
    const auto& p = frame.payload;
    // A big-endian 32-bit size: bytes 00 01 00 00 give 65,536.
    const std::uint32_t size =
        static_cast<std::uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
    // A repeat is answered only with the same size and only before any block; a different size is
    // a violation and gets no answer.
    if (phase_ == DevicePhase::Programming && !block_seen_) {
        // The host may send one more header after the first was accepted.
        if (size != image_size_) {
            OnViolation(
                Format("ProgramHeader repeated with image size %u after %u", size, image_size_));
            return;
        }
        StatusReply(subcode::kProgramHeader, at);
        return;
    }
    if (phase_ != DevicePhase::AwaitHeader)
        return WrongPhase(frame);
    // Size 0 and any size beyond the image buffer are refused.
    if (size == 0 || size > kImageCapacity) {
        OnViolation(
            Format("ProgramHeader with image size %u; it must be 1 to %u", size, kImageCapacity));
        return;
    }
    image_size_ = size;
    block_count_ = BlockCount(size);
    // Only the states of this image's blocks are cleared; states past `block_count_` are never
    // read for this image.
    std::fill_n(block_state_.begin(), block_count_, 0);
    next_block_ = 0;
    block_seen_ = false;
    // The per-update fault flags start fresh here, so each lie happens once per update.
    blocks_received_ = 0;
    resend_to_sent_ = false;
    stray_sent_ = false;
    resend_after_last_sent_ = false;
    done_on_acceptance_ = -1;
    ack_dropped_ = false;
    last_jump_origin_ = -1;
    record_.header = at;
    phase_ = DevicePhase::Programming;
    StatusReply(subcode::kProgramHeader, at);
}

// Every block is kBlockSize bytes except possibly the last, which holds what remains of the image.
std::size_t DeviceLogic::BlockLength(std::uint32_t block) const {
    return std::min<std::size_t>(kBlockSize, image_size_ - block * kBlockSize);
}

void DeviceLogic::OnProgramBlock(const HostFrame& frame, DeviceTime at) {
    if (phase_ != DevicePhase::Programming) {
        OnViolation(Format("ProgramBlock %u while %s",
                           static_cast<unsigned>(frame.payload[0] << 8 | frame.payload[1]),
                           PhaseName(phase_)));
        return;
    }
    AnswerBlock(frame, at);
    // Counts every ProgramBlock, whether it was accepted, asked for again or out of order. The
    // phase test keeps an update whose blocks already finished from sending a second DoneNotice.
    if (++blocks_received_ == static_cast<std::uint32_t>(options_.done_after_blocks) &&
        phase_ == DevicePhase::Programming) {
        // Whatever it has accepted: the lie that a host must catch.
        record_.last_block = at;
        phase_ = DevicePhase::Finished;
        SendDone(at);
    }
}

// The checks run in a fixed order: the dropped-acceptance repeat, order, length, the three line
// faults, then the lies and the dice, and only a block that passes them all is accepted.
void DeviceLogic::AnswerBlock(const HostFrame& frame, DeviceTime at) {
    const std::uint16_t block =
        static_cast<std::uint16_t>(frame.payload[0] << 8 | frame.payload[1]);
    const auto data = frame.payload.subspan(2);
    block_seen_ = true;
    // With --drop-ack, the accepted block was kept and `next_block_` already moved past it, so the
    // host's repeat is answered with a request for the following block instead of being taken as
    // out of order.
    if (ack_dropped_ && static_cast<int>(block) == options_.drop_ack && block + 1u == next_block_) {
        // The host never heard the acceptance and sent the block again: it hears which
        // block comes next.
        RequestBlock(static_cast<std::uint16_t>(next_block_), at);
        return;
    }
    if (block != next_block_) {
        OnViolation(Format("ProgramBlock %u out of order: block %u expected", block, next_block_));
        return;
    }
    if (data.size() != BlockLength(block)) {
        OnViolation(
            Format("ProgramBlock %u carries %zu data bytes; it must carry %zu of an image "
                   "of %u bytes",
                   block, data.size(), BlockLength(block), image_size_));
        return;
    }
    // The three line faults leave the block unanswered and unaccepted, and only raise a request
    // for the caller to act on.
    if (static_cast<int>(block) == options_.drop_line_after_block) {
        line_drop_requested_ = true;
        return;
    }
    if (static_cast<int>(block) == options_.mute_after_block) {
        mute_requested_ = true;
        return;
    }
    if (static_cast<int>(block) == options_.hold_line_after_block) {
        line_hold_requested_ = true;
        return;
    }
    if (options_.resend_to && block == options_.resend_to->after && !resend_to_sent_) {
        resend_to_sent_ = true;
        RequestBlock(options_.resend_to->block, at);
        return;
    }
    std::uint8_t& state = block_state_[block];
    // The dice are pure functions of seed, salt and block, so a given --seed asks for the same
    // blocks again on every run.
    if (!(state & kResentOnce) &&
        Unit(Mix(options_.seed, kResendSame, block)) < options_.resend_same_rate) {
        state |= kResentOnce;
        RequestBlock(block, at);
        return;
    }
    // A jump back must start beyond the last jump's origin, so the origins strictly increase and
    // the host is never sent back twice from the same place.
    if (block > 0 && block > last_jump_origin_ &&
        Unit(Mix(options_.seed, kResendBack, block)) < options_.resend_back_rate) {
        last_jump_origin_ = block;
        // The jump goes back 1 to min(8, block) blocks, never below block 0: block 3 goes back 1
        // to 3, block 50 goes back 1 to 8.
        const std::uint64_t distance =
            1 + Mix(options_.seed, kBackDistance, block) % std::min(8, +block);
        RequestBlock(static_cast<std::uint16_t>(block - distance), at);
        return;
    }
    AcceptBlock(block, data, at);
}

void DeviceLogic::RequestBlock(std::uint16_t wanted, DeviceTime at) {
    // Every request for a block other than an acceptance counts as a resend, including the lies.
    ++record_.resends;
    next_block_ = wanted;
    const std::uint8_t payload[] = {subcode::kBlockAck, 0x01,
                                    static_cast<std::uint8_t>(wanted >> 8),
                                    static_cast<std::uint8_t>(wanted)};
    Reply(command::kStatusReply, payload, at);
}

void DeviceLogic::AcceptBlock(std::uint16_t block, std::span<const std::uint8_t> data,
                              DeviceTime at) {
    std::uint8_t* into = image_.data() + static_cast<std::size_t>(block) * kBlockSize;
    std::uint8_t& state = block_state_[block];
    // A block accepted again must carry the same data; either way it is stored and acknowledged
    // again.
    if (state & kAccepted) {
        if (std::memcmp(into, data.data(), data.size()) != 0) {
            OnViolation(Format("ProgramBlock %u sent again with different data", block));
        }
    } else {
        state |= kAccepted;
        // Counts each block only the first time it is accepted.
        ++record_.distinct_blocks;
    }
    std::memcpy(into, data.data(), data.size());
    const std::uint8_t payload[] = {subcode::kBlockAck, kBlockAccepted,
                                    static_cast<std::uint8_t>(block >> 8),
                                    static_cast<std::uint8_t>(block)};
    // Moves on even when the acceptance is dropped, which is what lets AnswerBlock recognise the
    // host's repeat.
    next_block_ = block + 1u;
    if (static_cast<int>(block) == options_.drop_ack && !ack_dropped_) {
        ack_dropped_ = true;  // kept, but the acceptance is lost on the way
    } else {
        Reply(command::kStatusReply, payload, at);
    }
    if (static_cast<int>(block) == options_.stray_accept_after && !stray_sent_) {
        stray_sent_ = true;
        Reply(command::kStatusReply, payload, at);
    }
    if (next_block_ == block_count_ && options_.resend_after_last >= 0 &&
        !resend_after_last_sent_) {
        resend_after_last_sent_ = true;
        const auto wanted = static_cast<std::uint16_t>(options_.resend_after_last);
        // A block past the image's end is asked for without anything being thrown away.
        if (wanted < block_count_) {
            // Thrown away: only the host's repeat makes the image whole again.
            std::uint8_t& lost = block_state_[wanted];
            if (lost & kAccepted) {
                lost &= static_cast<std::uint8_t>(~kAccepted);
                --record_.distinct_blocks;
            }
            // Only the block's own bytes are zeroed, so a short last block stays short.
            std::memset(image_.data() + std::size_t{wanted} * kBlockSize, 0, BlockLength(wanted));
        }
        RequestBlock(wanted, at);
        // Returning here keeps the update open; when the host has sent the blocks again and
        // reaches the end once more, the flag makes the normal finish below run.
        return;
    }
    if (next_block_ == block_count_ && !resend_after_last_sent_ &&
        (options_.done_while_owed >= 0 || options_.back_then_done >= 0)) {
        // The lie comes once the host has had the done delay to believe the update over.
        resend_after_last_sent_ = true;
        go_back_due_ = at + options_.reply_delay + options_.done_delay;
        return;
    }
    // Set only by --back-then-done: the acceptance of the block asked for ends the blocks with
    // DoneNotice due at once.
    if (static_cast<int>(block) == done_on_acceptance_) {
        done_on_acceptance_ = -1;
        FinishBlocks(at, at);
        return;
    }
    if (next_block_ == block_count_)
        FinishBlocks(at, at + options_.reply_delay + options_.done_delay);
}

void DeviceLogic::GoBackAfterLast(DeviceTime at) {
    // When both lies are set, --done-while-owed wins.
    const bool at_once = options_.done_while_owed >= 0;
    const int wanted = at_once ? options_.done_while_owed : options_.back_then_done;
    RequestBlock(static_cast<std::uint16_t>(wanted), at);
    if (at_once)
        FinishBlocks(at, at);
    else
        done_on_acceptance_ = wanted;
}

void DeviceLogic::FinishBlocks(DeviceTime at, DeviceTime done_at) {
    record_.last_block = at;
    phase_ = DevicePhase::Finished;
    // With --no-done no DoneNotice is scheduled, so FinishUpdate never runs and the update yields
    // no summary.
    if (!options_.no_done)
        done_due_ = done_at;
}

void DeviceLogic::SendDone(DeviceTime at) {
    if (!options_.no_done)
        done_due_ = at + options_.reply_delay + options_.done_delay;
}

void DeviceLogic::OnVersion(const HostFrame& frame, DeviceTime at) {
    const std::uint8_t wanted[] = {kVersionPayload};
    if (!ExpectPayload(frame, wanted))
        return;
    if (options_.version_numbers) {
        // A malformed answer: the numbers that were asked for, cut short or padded with zeros.
        std::array<std::uint8_t, 256> payload{subcode::kVersion};
        std::copy(options_.version.begin(), options_.version.end(), payload.begin() + 1);
        Reply(command::kStatusReply,
              std::span<const std::uint8_t>(payload).first(1 + *options_.version_numbers), at);
        return;
    }
    const std::uint8_t payload[] = {subcode::kVersion, options_.version[0], options_.version[1],
                                    options_.version[2]};
    Reply(command::kStatusReply, payload, at);
}

void DeviceLogic::OnCalibrate(const HostFrame& frame, DeviceTime at) {
    const auto& p = frame.payload;
    // The four payload bytes are a big-endian IEEE float, kept as the last calibration; neither
    // the phase nor the payload is checked.
    const std::uint32_t bits =
        static_cast<std::uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
    last_calibration_ = std::bit_cast<float>(bits);
    StatusReply(options_.calibration_ack.value_or(subcode::kCalibration), at);
}

void DeviceLogic::OnTemperature(const HostFrame& frame, DeviceTime at) {
    const std::uint8_t wanted[] = {kTemperaturePayload};
    if (!ExpectPayload(frame, wanted))
        return;
    // Sent big-endian: the default 25.5 has the bits 0x41CC0000 and goes out as 41 CC 00 00; NaN
    // and infinities are sent by their bit patterns as well.
    const auto bits = std::bit_cast<std::uint32_t>(options_.temperature);
    const std::uint8_t payload[] = {
        static_cast<std::uint8_t>(bits >> 24), static_cast<std::uint8_t>(bits >> 16),
        static_cast<std::uint8_t>(bits >> 8), static_cast<std::uint8_t>(bits)};
    Reply(command::kTemperatureReply, payload, at);
}

void DeviceLogic::StatusReply(std::uint8_t subcode, DeviceTime at) {
    const std::uint8_t payload[] = {subcode};
    Reply(command::kStatusReply, payload, at);
}

void DeviceLogic::Reply(std::uint8_t command, std::span<const std::uint8_t> payload,
                        DeviceTime at) {
    // The frame is built in one reused buffer, and SendReply receives a span of it.
    const std::size_t length = BuildStandardFrame(command, payload, reply_buffer_);
    line_.SendReply(std::span<const std::uint8_t>(reply_buffer_.data(), length),
                    at + options_.reply_delay);
}

void DeviceLogic::FinishUpdate(DeviceTime at) {
    record_.done = at;
    UpdateSummary s;
    s.target = last_target_;
    s.image_size = image_size_;
    // Only the first `image_size_` bytes belong to this update's image.
    s.image.assign(image_.begin(), image_.begin() + image_size_);
    s.image_crc = Crc16(s.image);
    s.blocks = record_.distinct_blocks;
    s.resends = record_.resends;
    for (std::size_t i = 0; i < kMessageKinds; ++i) {
        // Keys are the host message names, in the order of kMessageCommands.
        s.frames[HostMessageName(kMessageCommands[i])] = record_.frames[i];
    }
    s.violations = record_.violations;
    s.violation_texts = record_.violation_texts;
    s.phase_ms["reset"] = Milliseconds(record_.reset, record_.select);
    s.phase_ms["connect"] = Milliseconds(record_.select, record_.erase);
    s.phase_ms["erase"] = Milliseconds(record_.erase, record_.ready);
    s.phase_ms["ready"] = Milliseconds(record_.ready, record_.ack);
    s.phase_ms["header"] = Milliseconds(record_.ack, record_.header);
    s.phase_ms["program"] = Milliseconds(record_.header, record_.last_block);
    s.phase_ms["done"] = Milliseconds(record_.last_block, record_.done);
    s.phase_ms["total"] = Milliseconds(record_.reset, record_.done);
    // When the caller falls behind, the oldest summary is dropped to make room.
    if (summaries_.size() == kMaxPendingSummaries)
        summaries_.pop_front();
    summaries_.push_back(std::move(s));
    // Violations after this point count only toward the device's total until the next reset starts
    // a record.
    record_.active = false;
}

}  // namespace tellwick::devsim
