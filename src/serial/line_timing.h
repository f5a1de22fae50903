// The serial line's timings, the same for every backend.
#pragma once

#include <chrono>

#include "core/transmitter.h"

namespace tellwick::line_timing {

using namespace std::chrono_literals;

// Before each frame, inside the writer's turn (the transmitter's promise).
inline constexpr auto kTransmitPause = kFramePause;
// Ten bit times at 115200 baud.
inline constexpr auto kByteTime = 87us;

}  // namespace tellwick::line_timing
