#include "protocol/frame.h"

#include <algorithm>

namespace tellwick {
namespace {

constexpr std::array<std::uint16_t, 256> MakeCrcTable() {
    std::array<std::uint16_t, 256> table{};
    for (unsigned i = 0; i < 256; ++i) {
        std::uint16_t crc = static_cast<std::uint16_t>(i << 8);
        for (int bit = 0; bit < 8; ++bit) {
            crc = static_cast<std::uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
        }
        table[i] = crc;
    }
    return table;
}

constexpr auto kCrcTable = MakeCrcTable();
static_assert(kCrcTable[1] == 0x1021 && kCrcTable[2] == 0x2042 && kCrcTable[3] == 0x3063);

}  // namespace

std::uint8_t CheckByte(std::span<const std::uint8_t> bytes) {
    std::uint8_t x = 0;
    for (std::uint8_t b : bytes) x ^= b;
    return x;
}

std::uint16_t Crc16(std::span<const std::uint8_t> bytes) {
    std::uint16_t crc = 0xFFFF;
    for (std::uint8_t b : bytes) {
        crc = static_cast<std::uint16_t>((crc << 8) ^ kCrcTable[((crc >> 8) ^ b) & 0xFF]);
    }
    return crc;
}

std::size_t BuildStandardFrame(std::uint8_t command, std::span<const std::uint8_t> payload,
                               std::span<std::uint8_t> out, bool withCrc) {
    const std::size_t total = StandardFrameLength(payload.size(), withCrc);
    if (total > kMaxFrameLength || total > out.size())
        return 0;
    const std::size_t length = payload.size() + (withCrc ? 2 : 0);
    std::size_t n = 0;
    out[n++] = kSync1;
    out[n++] = kSync2;
    out[n++] = command;
    out[n++] = static_cast<std::uint8_t>(length >> 8);
    out[n++] = static_cast<std::uint8_t>(length & 0xFF);
    n = static_cast<std::size_t>(std::copy(payload.begin(), payload.end(), out.begin() + n) -
                                 out.begin());
    if (withCrc) {
        const std::uint16_t crc = Crc16(out.first(n));
        out[n++] = static_cast<std::uint8_t>(crc >> 8);
        out[n++] = static_cast<std::uint8_t>(crc & 0xFF);
    }
    out[n] = CheckByte(out.first(n));
    return n + 1;
}

std::size_t BuildShortFrame(std::uint8_t command, std::span<const std::uint8_t> payload,
                            std::span<std::uint8_t> out) {
    const std::size_t total = ShortFrameLength(payload.size());
    if (payload.size() > kMaxShortPayload || total > out.size())
        return 0;
    std::size_t n = 0;
    out[n++] = kSync1;
    out[n++] = kSync2;
    out[n++] = command;
    out[n++] = static_cast<std::uint8_t>(payload.size());
    n = static_cast<std::size_t>(std::copy(payload.begin(), payload.end(), out.begin() + n) -
                                 out.begin());
    out[n] = CheckByte(out.first(n));
    return n + 1;
}

}  // namespace tellwick
