// How long the window's thread waits for the line to take a frame, on every platform: a
// thread that nothing can stop must not be held for good by a line that takes no data.
#pragma once

#include <cstddef>

#include "core/clock.h"

namespace tellwick {

// Generous against the frame's own time on the wire, so that only a line that takes nothing
// reaches it.
Clock::Duration WindowWriteBound(std::size_t bytes);

}  // namespace tellwick
