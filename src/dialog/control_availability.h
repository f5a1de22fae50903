// Which controls each event enables and disables. Controls not listed for an event keep
// their state: the temperature display field, Get, the progress bar, the percentage label,
// the group boxes and the "Temperature" label are never switched.
#pragma once

#include <optional>

#include "core/window_bridge.h"

namespace tellwick::ui {

// The state after start-up, which is also what PortClosed leaves: true on, false off,
// nothing for a control the start-up leaves alone.
std::optional<bool> StartupAvailability(int control_id);

// What `event` does to the control: true on, false off, nothing for unchanged.
std::optional<bool> AvailabilityAfter(ControlEvent event, int control_id);

}  // namespace tellwick::ui
