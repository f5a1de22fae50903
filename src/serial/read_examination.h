// How the receive thread hands one read of the line to the parser.
#pragma once

#include <cstdint>
#include <span>

namespace tellwick {

class FrameParser;

// Receive thread. Feeds `chunk`, one whole read, to the parser: each reply handler can tell
// whether bytes were read behind its frame (BytesReadBehindThisReply), a frame that ends the
// read owes its closing pause instead of sleeping it, and the handlers hear when the read has
// been examined to its end.
void ExamineRead(FrameParser& parser, std::span<const std::uint8_t> chunk);

}  // namespace tellwick
