// Frames as the tests write them: built by the protocol core, so a test states the command
// and the payload, and the frame's bytes come out as the line carries them.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <vector>

namespace tellwick::testing {

using Bytes = std::vector<std::uint8_t>;

// AA BB, command, payload length, payload, check byte (and CRC-16 when `with_crc`).
Bytes StandardFrame(std::uint8_t command, std::span<const std::uint8_t> payload,
                    bool with_crc = false);
inline Bytes StandardFrame(std::uint8_t command, std::initializer_list<std::uint8_t> payload,
                           bool with_crc = false) {
    return StandardFrame(command, std::span(payload.begin(), payload.size()), with_crc);
}
// The short form, without the length byte.
Bytes ShortFrame(std::uint8_t command, std::span<const std::uint8_t> payload);
inline Bytes ShortFrame(std::uint8_t command, std::initializer_list<std::uint8_t> payload) {
    return ShortFrame(command, std::span(payload.begin(), payload.size()));
}

// The device's frames.
Bytes StatusReply(std::uint8_t subcode);
Bytes BlockAck(std::uint8_t result, std::uint16_t block);
Bytes ReadyNotice();
Bytes DoneNotice();

}  // namespace tellwick::testing
