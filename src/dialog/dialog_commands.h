// What the main window's buttons do and the rules around them that do not depend on the
// toolkit: each button's operation, when closing the window must ask first, where the
// keyboard focus goes after an event, and the entries of the target box. Both dialogs (Qt and
// Win32) run their buttons and their close through here; only the widgets differ.
#pragma once

#include <array>
#include <functional>
#include <optional>

#include "core/window_bridge.h"

namespace tellwick {
class TellwickEngine;
}

namespace tellwick::dialog {

enum class ButtonOutcome {
    Done,
    CloseFailed,  // the port would not close: the tool must end with exit status 1
    NotAButton,
};

// What a close during an update would close: the port (the Close button) or the window.
enum class Closing { Port, Window };

// Runs the operation of the button with template number `control_id` on the window's thread.
// Close during an update runs only when `confirm_abandon(Closing::Port)` (the window's close
// question, default No) returns true.
ButtonOutcome PressButton(TellwickEngine& engine, int control_id,
                          const std::function<bool(Closing)>& confirm_abandon);

// True while an update runs that the device does not yet hold whole; closing the window then
// leaves a half-written firmware, so the window asks first.
bool UpdateInProgress(TellwickEngine& engine);

inline constexpr const char* kCloseDuringUpdateText = "An update is running.";
// The question under that headline names what is being closed.
const char* CloseDuringUpdateQuestion(Closing what);

// The control that takes the keyboard focus after `event`, if any. After Start the focus must
// not pass on to Stop, where one stray Enter or Space would abandon the update; the progress
// bar ignores both keys.
std::optional<int> FocusAfter(ControlEvent event);

// The target box's entries in index order (the target byte of the update).
inline constexpr std::array<const char*, 3> kTargetNames{"Main Board", "Panel", "SPI Flash"};

// The longest text the percentage label ever shows, for sizing it.
inline constexpr const char* kWidestPercentText = "100%";

}  // namespace tellwick::dialog
