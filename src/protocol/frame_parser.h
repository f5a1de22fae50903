// Byte-wise receive parser: cuts the device's StandardFrames out of a byte stream split or
// joined in any way, verifies the check byte and routes each verified frame to its handler.
// Anything malformed is dropped; a frame abandoned for its length is still followed to its
// end on the side, so that a reply too long to take, or one of the host's own ShortFrames
// coming back, can be named (ReplyHandlers::HandleMisfitReply, HandleOwnFrame).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <span>

#include "protocol/reply_handlers.h"

namespace tellwick {

enum class ParserState : int {
    WaitSync1 = 0,
    WaitSync2 = 1,
    WaitCommand = 2,
    WaitLengthHigh = 3,
    WaitLengthLow = 4,
    WaitPayload = 5,
    WaitCheck = 6,
};

class FrameParser {
public:
    explicit FrameParser(ReplyHandlers& handlers) : handlers_(handlers) {}
    FrameParser(const FrameParser&) = delete;
    FrameParser& operator=(const FrameParser&) = delete;

    // Receive thread only. Handlers run inside this call, each before the byte after its frame.
    void Feed(std::span<const std::uint8_t> bytes);

    // Receive thread only, when the bytes of one read have all been fed.
    void EndOfRead() { handlers_.HandleReadExamined(); }

    // Any thread. Once it has returned, the next byte that Feed examines is examined in
    // WaitSync1; the other registers keep their contents.
    void Resync();

    void DispatchReply(std::uint8_t command, std::span<const std::uint8_t> payload);

    ParserState state() const { return static_cast<ParserState>(state_.load()); }

private:
    void Step(std::uint8_t b);
    void Verify(std::uint8_t check);
    void SetState(ParserState s) { state_.store(static_cast<int>(s), std::memory_order_relaxed); }
    // The side check of an abandoned frame: begins after its length, sees every later byte.
    void FollowAbandoned();
    void FollowByte(std::uint8_t b);

    ReplyHandlers& handlers_;
    std::atomic<int> state_{static_cast<int>(ParserState::WaitSync1)};
    std::atomic<bool> resync_requested_{false};
    std::uint8_t command_ = 0;
    std::int16_t length_ = 0;
    std::uint8_t length_high_ = 0;
    std::uint8_t length_low_ = 0;
    std::array<std::uint8_t, 256> payload_{};
    std::uint8_t payload_index_ = 0;

    // A frame abandoned for its length, followed byte by byte until its check byte. Receive
    // thread only; one at a time.
    struct AbandonedFrame {
        bool active = false;
        bool short_layout = false;  // one of the host's ShortFrames: an 8-bit length
        std::uint8_t command = 0;
        std::uint8_t first = 0;       // payload byte 0 of a StandardFrame
        std::uint16_t length = 0;     // payload length
        std::uint16_t remaining = 0;  // bytes still to come, the check byte included
        std::uint16_t seen = 0;
        std::uint8_t x = 0;  // XOR of the frame so far, the sync pair folded in
    };
    AbandonedFrame abandoned_;
};

}  // namespace tellwick
