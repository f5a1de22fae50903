// The two frame layouts of the wire protocol, the check byte and the CRC.
//
// StandardFrame: AA BB cmd lenHi lenLo payload... check
// ShortFrame:    AA BB cmd len payload... check
// The check byte is the XOR of every byte before it; ProgramHeader and ProgramBlock
// end their payload with a CRC-16/CCITT-FALSE of every byte before the CRC.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace tellwick {

inline constexpr std::uint8_t kSync1 = 0xAA;
inline constexpr std::uint8_t kSync2 = 0xBB;
inline constexpr std::uint8_t kSyncXor = kSync1 ^ kSync2;  // 0x11
// Every frame goes through a write whose count is 16 bits wide.
inline constexpr std::size_t kMaxFrameLength = 65'535;
inline constexpr std::size_t kMaxShortPayload = 255;

inline constexpr std::size_t StandardFrameLength(std::size_t payload, bool withCrc = false) {
    return payload + (withCrc ? 2 : 0) + 6;
}
inline constexpr std::size_t ShortFrameLength(std::size_t payload) {
    return payload + 5;
}

std::uint8_t CheckByte(std::span<const std::uint8_t> bytes);
std::uint16_t Crc16(std::span<const std::uint8_t> bytes);

// Build a frame into `out` and return its length. A frame that the length field or the
// 16-bit write count cannot carry, or that does not fit `out`, is refused: the result is 0
// and nothing is written.
std::size_t BuildStandardFrame(std::uint8_t command, std::span<const std::uint8_t> payload,
                               std::span<std::uint8_t> out, bool withCrc = false);
std::size_t BuildShortFrame(std::uint8_t command, std::span<const std::uint8_t> payload,
                            std::span<std::uint8_t> out);

// A frame in a buffer of fixed capacity, for callers that keep one on the stack.
template <std::size_t Capacity>
struct FrameBuffer {
    std::array<std::uint8_t, Capacity> bytes{};
    std::size_t size = 0;

    std::span<const std::uint8_t> view() const { return {bytes.data(), size}; }
};

}  // namespace tellwick
