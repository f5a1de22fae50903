// The words for a failure: the box's title and its second line. Written once, for the Qt and
// Win32 dialogs and the console tool alike.
#pragma once

#include <string>

#include "serial/port_failure.h"
#include "update/image_failure.h"

namespace tellwick {

class WindowBridge;

// "Fail to open serial port!", "Fail to close serial port!" or "The device is not taking
// data.".
std::string FailureTitle(const PortFailure& failure);
// What went wrong, naming the port and giving the system's reason.
std::string FailureDetail(const PortFailure& failure);

// Shows the refused image in its box, as the Open File button does.
void ShowImageFailure(WindowBridge& bridge, const ImageFailure& failure);

// The box of a port that went away: "Serial port P was lost." and why.
std::string PortLostTitle(const std::string& port);
std::string PortLostDetail();

// The image file's name and why it cannot be used, over lines as the box shows it.
std::string FailureTitle(const ImageFailure& failure);
// The system's reason, or what the file is or holds.
std::string FailureDetail(const ImageFailure& failure);

}  // namespace tellwick
