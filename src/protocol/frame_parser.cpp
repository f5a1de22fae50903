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

void FrameParser::DispatchReply(std::uint8_t command, std::span<const std::uint8_t> payload) {
    // A reply shorter than what its handler reads is ignored, so that no handler ever acts
    // on bytes left over from an earlier frame.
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
            return;
        case subcode::kVersion:
            if (payload.size() >= 4)
                handlers_.HandleVersionReply(payload);
            return;
        case subcode::kCalibration:
            handlers_.HandleCalibrationDone();
            return;
        default:
            return;
    }
}

}  // namespace tellwick
