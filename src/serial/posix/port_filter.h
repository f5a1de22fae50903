// Which tty devices count as serial ports that a technician can use, decided from what the
// system tells about each one.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tellwick {

struct PortCandidate {
    std::string name;              // kernel name: ttyUSB0, ttyS3, tty1
    bool has_parent = false;       // sits on a bus (USB, PCI, platform)
    std::optional<int> uart_type;  // the serial core's UART type where the driver reports it
};

// A port counts when it has a parent device, is no virtual console, and is not a serial-core
// port with no UART behind it (type PORT_UNKNOWN, as legacy 8250 ports without hardware
// report).
bool IsUsablePort(const PortCandidate& candidate);

// tty, tty0 .. tty63, console: the virtual consoles.
bool IsVirtualConsoleName(std::string_view name);

// "vendor model (serial)" from what is known; "" when nothing is.
std::string DescribePort(std::string_view vendor, std::string_view model, std::string_view serial);

}  // namespace tellwick
