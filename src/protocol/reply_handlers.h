// The handlers that the receive parser calls for verified device frames.
#pragma once

#include <cstdint>
#include <span>

namespace tellwick {

// Each payload span holds exactly the frame's payload; the parser never passes a reply
// shorter than the bytes its handler reads.
class ReplyHandlers {
public:
    virtual ~ReplyHandlers() = default;
    virtual void HandleReadyNotice() = 0;
    virtual void HandleDoneNotice() = 0;
    virtual void HandlePhaseReply(std::uint8_t subcode) = 0;                 // 0x01 0x03 0x04 0x22
    virtual void HandleBlockAck(std::span<const std::uint8_t> payload) = 0;  // reads bytes 1..3
    virtual void HandleVersionReply(std::span<const std::uint8_t> payload) = 0;  // bytes 1..3
    virtual void HandleCalibrationDone() = 0;
    virtual void HandleTemperatureReply(std::span<const std::uint8_t> payload) = 0;  // bytes 0..3
};

}  // namespace tellwick
