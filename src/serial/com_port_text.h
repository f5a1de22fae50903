// The COM port names of Windows: which device names are COM ports, and which device path a
// port text opens. Plain text rules, so they are checked on every platform.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tellwick {

// The number of a text read the way the port box is read: the first three characters are
// dropped, then leading blanks, an optional sign and the digits up to the first non-digit
// make the number; no digits give 0.
std::int32_t ComPortNumber(std::string_view text);

// The COM number of a device name from the system's list: names of at least four characters
// that begin with "COM" in any letter case. Nothing for any other name.
std::optional<std::int32_t> ComNumberOfDeviceName(std::string_view name);

// The port as the user named it, for messages: the text without the blanks around it.
std::string ComPortName(std::string_view text);

// The port's name in the system's list of devices, which is what asks whether it is there:
// the text without the blanks around it and without a "\\.\" in front.
std::string ComDosName(std::string_view text);

// The path that opens a port text: numbers above 9 only open through the device namespace,
// so "\\.\" is put in front of the text; any other text is opened unchanged. Blanks around
// the text are dropped; an empty text gives an empty path.
std::string ComDevicePath(std::string_view text);

}  // namespace tellwick
