// Byte-wise receive parser: cuts the device's StandardFrames out of a byte stream split or
// joined in any way, verifies the check byte and routes each verified frame to its handler.
// Anything malformed is dropped without a trace.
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

    // Any thread. Once it has returned, the next byte that Feed examines is examined in
    // WaitSync1; the other registers keep their contents.
    void Resync();

    void DispatchReply(std::uint8_t command, std::span<const std::uint8_t> payload);

    ParserState state() const { return static_cast<ParserState>(state_.load()); }

private:
    void Step(std::uint8_t b);
    void Verify(std::uint8_t check);
    void SetState(ParserState s) { state_.store(static_cast<int>(s), std::memory_order_relaxed); }

    ReplyHandlers& handlers_;
    std::atomic<int> state_{static_cast<int>(ParserState::WaitSync1)};
    std::atomic<bool> resync_requested_{false};
    std::uint8_t command_ = 0;
    std::int16_t length_ = 0;
    std::uint8_t length_high_ = 0;
    std::uint8_t length_low_ = 0;
    std::array<std::uint8_t, 256> payload_{};
    std::uint8_t payload_index_ = 0;
};

}  // namespace tellwick
