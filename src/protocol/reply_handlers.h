// The handlers that the receive parser calls for verified device frames.
#pragma once

#include <cstddef>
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

    // Verified frames that none of the handlers above takes, so that a fault on the line can
    // be named instead of waited out. Ignored unless overridden.
    // A frame with one of the host's own command codes, in either layout: the line returns
    // what the host sends.
    virtual void HandleOwnFrame(std::uint8_t /*command*/) {}
    // A StatusReply whose payload does not fit its sub-code: fewer bytes than its handler
    // reads, or more than a reply may carry (`length` counts the sub-code too).
    virtual void HandleMisfitReply(std::uint8_t /*subcode*/, std::size_t /*length*/) {}
    // A StatusReply with a sub-code that answers none of the host's requests.
    virtual void HandleOtherStatus(std::uint8_t /*subcode*/) {}

    // Every byte of one read of the line has been examined: a reply that had bytes read behind
    // it may be acted on now. Ignored unless overridden.
    virtual void HandleReadExamined() {}
};

// Takes every verified frame and acts on none: for a link that is only opened and closed,
// where what the line brings does not matter.
class IgnoredReplies final : public ReplyHandlers {
public:
    void HandleReadyNotice() override {}
    void HandleDoneNotice() override {}
    void HandlePhaseReply(std::uint8_t) override {}
    void HandleBlockAck(std::span<const std::uint8_t>) override {}
    void HandleVersionReply(std::span<const std::uint8_t>) override {}
    void HandleCalibrationDone() override {}
    void HandleTemperatureReply(std::span<const std::uint8_t>) override {}
};

}  // namespace tellwick
