#include "protocol/frame_parser.h"

#include "protocol/commands.h"
#include "protocol/frame.h"

namespace tellwick {

void FrameParser::Feed(std::span<const std::uint8_t> bytes) {
    for (std::uint8_t b : bytes) {
        // A Resync from another thread takes effect before the next byte is examined.
        if (resync_requested_.load(std::memory_order_acquire) &&
            resync_requested_.exchange(false, std::memory_order_acq_rel)) {
            SetState(ParserState::WaitSync1);
        }
        if (abandoned_.active)
            FollowByte(b);
        Step(b);
    }
}

void FrameParser::Resync() {
    resync_requested_.store(true, std::memory_order_release);
}

void FrameParser::Step(std::uint8_t b) {
    switch (state()) {
        case ParserState::WaitSync1:
            if (b == kSync1)
                SetState(ParserState::WaitSync2);
            return;
        case ParserState::WaitSync2:
            if (b == kSync2) {
                SetState(ParserState::WaitCommand);
            } else {
                // The breaking byte may itself start the next frame.
                SetState(b == kSync1 ? ParserState::WaitSync2 : ParserState::WaitSync1);
            }
            return;
        case ParserState::WaitCommand:
            command_ = b;
            SetState(ParserState::WaitLengthHigh);
            return;
        case ParserState::WaitLengthHigh:
            length_high_ = b;
            SetState(ParserState::WaitLengthLow);
            return;
        case ParserState::WaitLengthLow:
            length_low_ = b;
            length_ = static_cast<std::int16_t>(static_cast<std::uint16_t>(length_high_ << 8 | b));
            payload_index_ = 0;
            if (length_ == 0) {
                SetState(ParserState::WaitCheck);
            } else if (length_ > 0 && length_ <= static_cast<std::int16_t>(kMaxReplyPayload)) {
                SetState(ParserState::WaitPayload);
            } else {
                SetState(ParserState::WaitSync1);
                FollowAbandoned();
            }
            return;
        case ParserState::WaitPayload:
            payload_[payload_index_++] = b;
            if (payload_index_ == length_)
                SetState(ParserState::WaitCheck);
            return;
        case ParserState::WaitCheck:
            Verify(b);
            return;
    }
}

void FrameParser::Verify(std::uint8_t check) {
    SetState(ParserState::WaitSync1);
    std::uint8_t x = kSyncXor ^ command_ ^ length_high_ ^ length_low_;
    const auto payload =
        std::span<const std::uint8_t>(payload_).first(static_cast<std::size_t>(length_));
    x ^= CheckByte(payload);
    if (x == check)
        DispatchReply(command_, payload);
}

namespace {

// The longest StandardFrame payload that an abandoned frame is followed for: the host's
// ProgramBlock, or a reply far too long to take.
constexpr std::uint16_t kLongestFollowed = 512;

bool IsHostShortFrameCommand(std::uint8_t command) {
    return command == command::kVersionRequest || command == command::kCalibrateRequest ||
           command == command::kTemperatureRequest;
}

// The codes that only the host sends; a device never uses them as a frame's command.
bool IsHostOnlyCommand(std::uint8_t command) {
    switch (command) {
        case command::kResetRequest:
        case command::kEraseRequest:
        case command::kProgramHeader:
        case command::kProgramBlock:
        case command::kSelectTarget:
        case command::kVersionRequest:
        case command::kCalibrateRequest:
            return true;
        default:
            return false;
    }
}

}  // namespace

void FrameParser::FollowAbandoned() {
    if (abandoned_.active)
        return;
    AbandonedFrame f;
    f.command = command_;
    f.x = static_cast<std::uint8_t>(kSyncXor ^ command_ ^ length_high_ ^ length_low_);
    if (IsHostShortFrameCommand(command_)) {
        // AA BB cmd L p0...: the low "length" byte was already payload byte 0, or the check
        // byte of an empty ShortFrame.
        f.short_layout = true;
        f.length = length_high_;
        f.remaining = length_high_;
        f.seen = 1;
    } else if (length_ > 0 && length_ <= static_cast<std::int16_t>(kLongestFollowed)) {
        f.length = static_cast<std::uint16_t>(length_);
        f.remaining = static_cast<std::uint16_t>(length_ + 1);
    } else {
        return;
    }
    f.active = true;
    abandoned_ = f;
    if (f.remaining == 0)
        FollowByte(0);  // an empty ShortFrame: its check byte stood in the low length
}

void FrameParser::FollowByte(std::uint8_t b) {
    AbandonedFrame& f = abandoned_;
    if (f.remaining > 0) {
        if (!f.short_layout && f.seen == 0)
            f.first = b;
        f.x ^= b;
        ++f.seen;
        if (--f.remaining > 0)
            return;
    }
    f.active = false;
    if (f.x != 0)
        return;  // the check byte did not verify: noise, not a frame
    if (f.short_layout || IsHostOnlyCommand(f.command)) {
        handlers_.HandleOwnFrame(f.command);
    } else if (f.command == command::kStatusReply) {
        handlers_.HandleMisfitReply(f.first, f.length);
    }
}

void FrameParser::DispatchReply(std::uint8_t command, std::span<const std::uint8_t> payload) {
    // A reply shorter than what its handler reads is not passed to it, so that no handler ever
    // acts on bytes left over from an earlier frame; it is named as a misfit instead.
    switch (command) {
        case command::kReadyNotice:
            handlers_.HandleReadyNotice();
            return;
        case command::kDoneNotice:
            handlers_.HandleDoneNotice();
            return;
        case command::kTemperatureReply:
            if (payload.size() >= 4)
                handlers_.HandleTemperatureReply(payload);
            return;
        case command::kStatusReply:
            break;
        default:
            if (IsHostOnlyCommand(command))
                handlers_.HandleOwnFrame(command);
            return;
    }
    if (payload.empty())
        return;
    switch (payload[0]) {
        case subcode::kReset:
        case subcode::kErase:
        case subcode::kProgramHeader:
        case subcode::kSelectTarget:
            handlers_.HandlePhaseReply(payload[0]);
            return;
        case subcode::kBlockAck:
            if (payload.size() >= 4)
                handlers_.HandleBlockAck(payload);
            else
                handlers_.HandleMisfitReply(payload[0], payload.size());
            return;
        case subcode::kVersion:
            if (payload.size() >= 4)
                handlers_.HandleVersionReply(payload);
            else
                handlers_.HandleMisfitReply(payload[0], payload.size());
            return;
        case subcode::kCalibration:
            handlers_.HandleCalibrationDone();
            return;
        default:
            handlers_.HandleOtherStatus(payload[0]);
            return;
    }
}

}  // namespace tellwick
