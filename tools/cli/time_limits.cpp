#include "time_limits.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "protocol/commands.h"
#include "update/update_engine.h"

namespace tellwick::cli {

namespace {

// Before the first block: the answers' pauses (1 s after the target, 0.5 s before the
// acknowledgement of the erase, about 0.5 s per program header) and the device's own erase,
// which the protocol does not bound.
constexpr double kPhaseAllowanceS = 30.0;
// One block at 115200 baud: the 10 ms pause before each write, 138 bytes on the wire
// (12 ms), the acknowledgement's 10 ms pause and its own bytes, with room for the device.
constexpr double kProtocolSecondsPerBlock = 0.04;
constexpr double kBlockMargin = 4.0;
// After the last block the engine waits this long for the DoneNotice: a device that takes
// nearly all of it is within the rules and must not meet the deadline first.
constexpr double kDoneNoticeWaitS =
    std::chrono::duration<double>(UpdateEngine::kDoneNoticeTimeout).count();

}  // namespace

std::optional<double> ParseTimeoutText(std::string_view text) {
    const std::string copy(text);
    if (copy.empty())
        return std::nullopt;
    char* end = nullptr;
    errno = 0;
    const double seconds = std::strtod(copy.c_str(), &end);
    if (end != copy.c_str() + copy.size() || std::isnan(seconds) || seconds < 0)
        return std::nullopt;
    // An overflow gives HUGE_VAL: more than any clock counts, which is no limit.
    return seconds;
}

double DefaultFlashSeconds(std::uint32_t image_size) {
    const auto blocks = BlockCount(image_size);
    return kPhaseAllowanceS + kBlockMargin * kProtocolSecondsPerBlock * blocks + kDoneNoticeWaitS;
}

std::string DefaultFlashRule() {
    char text[160];
    std::snprintf(text, sizeof text,
                  "%g s + %g s per 128-byte block of the image: %.0f s for 64 KiB, %.0f s "
                  "for the largest image",
                  kPhaseAllowanceS + kDoneNoticeWaitS, kBlockMargin * kProtocolSecondsPerBlock,
                  DefaultFlashSeconds(64 * 1024), DefaultFlashSeconds(kImageCapacity));
    return text;
}

std::optional<std::chrono::steady_clock::time_point> DeadlineAfter(
    std::chrono::steady_clock::time_point start, double seconds) {
    using Clock = std::chrono::steady_clock;
    if (!(seconds > 0))
        return std::nullopt;
    // What the clock can still count from `start`, with room to spare for the arithmetic.
    const double room = std::chrono::duration<double>(Clock::time_point::max() - start).count();
    if (!(seconds < room / 2))
        return std::nullopt;
    return start +
           std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

std::string SecondsText(double seconds) {
    char text[48];
    std::snprintf(text, sizeof text, "%g s", seconds);
    return text;
}

}  // namespace tellwick::cli
