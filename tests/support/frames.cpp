/*
 * Builds frames for the tests with the protocol core's own builders. Each one sizes a buffer with
 * the matching length function and trims it to the count the builder reports. The device-side
 * helpers are thin wrappers around StandardFrame.
 */
#include "support/frames.h"

#include "protocol/commands.h"
#include "protocol/frame.h"

namespace tellwick::testing {

Bytes StandardFrame(std::uint8_t command, std::span<const std::uint8_t> payload, bool with_crc) {
    Bytes out(StandardFrameLength(payload.size(), with_crc));
    // The buffer is sized for the whole frame first and then cut to the bytes actually written.
    out.resize(BuildStandardFrame(command, payload, out, with_crc));
    return out;
}

Bytes ShortFrame(std::uint8_t command, std::span<const std::uint8_t> payload) {
    Bytes out(ShortFrameLength(payload.size()));
    out.resize(BuildShortFrame(command, payload, out));
    return out;
}

Bytes StatusReply(std::uint8_t subcode) {
    return StandardFrame(command::kStatusReply, {subcode});
}

Bytes BlockAck(std::uint8_t result, std::uint16_t block) {
    return StandardFrame(command::kStatusReply,
                         {subcode::kBlockAck, result, static_cast<std::uint8_t>(block >> 8),
                          static_cast<std::uint8_t>(block & 0xFF)});
}

Bytes ReadyNotice() {
    return StandardFrame(command::kReadyNotice, {});
}

Bytes DoneNotice() {
    return StandardFrame(command::kDoneNotice, {});
}

}  // namespace tellwick::testing
