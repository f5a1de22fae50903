#include "serial/read_examination.h"

#include "core/worker_stop.h"
#include "protocol/frame_parser.h"

namespace tellwick {

void ExamineRead(FrameParser& parser, std::span<const std::uint8_t> chunk) {
    if (chunk.empty())
        return;
    const ReadExamination examination;
    parser.Feed(chunk.first(chunk.size() - 1));
    {
        // A frame that the last byte completes has nothing read behind it: its handler's
        // closing pause holds up nothing until the next read, which settles it.
        const ClosingPausesOwed owed;
        parser.Feed(chunk.last(1));
    }
    parser.EndOfRead();
}

}  // namespace tellwick
