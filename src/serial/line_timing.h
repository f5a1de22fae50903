// The serial line's timings, the same for every backend.
#pragma once

#include <chrono>

namespace tellwick::line_timing {

using namespace std::chrono_literals;

// Before each frame, inside the writer's turn, so that frames of different threads stand at
// least this far apart on the line.
inline constexpr auto kTransmitPause = 10ms;
// Ten bit times at 115200 baud.
inline constexpr auto kByteTime = 87us;

}  // namespace tellwick::line_timing
