// Command codes, StatusReply sub-codes and fixed values of the wire protocol,
// shared by the host and the simulated device.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tellwick {

namespace command {
// Host to device.
inline constexpr std::uint8_t kResetRequest = 0x01;
inline constexpr std::uint8_t kEraseRequest = 0x03;
inline constexpr std::uint8_t kProgramHeader = 0x04;
inline constexpr std::uint8_t kProgramBlock = 0x05;
inline constexpr std::uint8_t kEraseDoneAck = 0x0F;
inline constexpr std::uint8_t kSelectTarget = 0x22;
inline constexpr std::uint8_t kVersionRequest = 0x88;      // ShortFrame
inline constexpr std::uint8_t kCalibrateRequest = 0xCC;    // ShortFrame
inline constexpr std::uint8_t kTemperatureRequest = 0xDD;  // ShortFrame
// Device to host.
inline constexpr std::uint8_t kReadyNotice = 0x06;
inline constexpr std::uint8_t kDoneNotice = 0x07;
inline constexpr std::uint8_t kStatusReply = 0x0F;
inline constexpr std::uint8_t kTemperatureReply = 0xDD;
}  // namespace command

// A StatusReply's first payload byte is the command code of the request it answers.
namespace subcode {
inline constexpr std::uint8_t kReset = 0x01;
inline constexpr std::uint8_t kErase = 0x03;
inline constexpr std::uint8_t kProgramHeader = 0x04;
inline constexpr std::uint8_t kBlockAck = 0x05;
inline constexpr std::uint8_t kSelectTarget = 0x22;
inline constexpr std::uint8_t kVersion = 0x88;
inline constexpr std::uint8_t kCalibration = 0xCC;
}  // namespace subcode

// Fixed payloads of the requests that carry no data of their own.
inline constexpr std::uint8_t kResetPayload = 0x00;
inline constexpr std::uint8_t kErasePayload = 0x00;
inline constexpr std::uint8_t kVersionPayload = 0x00;
inline constexpr std::uint8_t kTemperaturePayload = 0x1E;
// EraseDoneAck answers the ReadyNotice (0x06) with 02 00.
inline constexpr std::uint8_t kEraseDoneAckPayload[] = {command::kReadyNotice, 0x02, 0x00};

// Target bytes of SelectTarget: index 0 "Main Board", 1 "Panel", anything else "SPI Flash".
inline constexpr std::uint8_t kTargetMainBoard = 0x00;
inline constexpr std::uint8_t kTargetPanel = 0x01;
inline constexpr std::uint8_t kTargetSpiFlash = 0x02;

// A block acknowledgement's result byte: 0 accepts, anything else asks for a resend.
inline constexpr std::uint8_t kBlockAccepted = 0x00;

inline constexpr std::size_t kBlockSize = 128;
inline constexpr std::size_t kMaxReplyPayload = 20;  // longest payload the host accepts
inline constexpr std::uint32_t kImageCapacity = 2'310'720;
inline constexpr std::size_t kProgramHeaderLength = 12;
inline constexpr std::size_t kMaxProgramBlockLength = kBlockSize + 10;  // 138

// The blocks an image of `bytes` bytes is sent in; the last one may be short.
constexpr std::uint32_t BlockCount(std::size_t bytes) {
    return static_cast<std::uint32_t>((bytes + kBlockSize - 1) / kBlockSize);
}

}  // namespace tellwick
