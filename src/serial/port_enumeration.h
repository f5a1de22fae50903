// Finding the serial ports a technician can use.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tellwick {

struct PortInfo {
    std::string path;         // /dev/ttyUSB0
    std::string description;  // vendor, model and serial number where known
};

// The ports present now, sorted by path (on Windows: COMn by number).
std::vector<PortInfo> EnumeratePorts();
// The same by walking /sys/class/tty, for a system where udev cannot be used; `class_tty`
// names another tree laid out the same way.
std::vector<PortInfo> EnumeratePortsFromSysfs(const std::string& class_tty = "/sys/class/tty");

// The serial number of the USB adapter behind a port (a link such as
// /dev/serial/by-path/… is followed), as its maker wrote it into the adapter; empty when the
// port has none or the system does not say.
std::string AdapterSerialNumber(std::string_view port);

// The device path that a port text names: a text that begins with "/" is the path itself,
// any other text is a name under /dev (on Windows: the COM rules of com_port_text.h). Empty
// for an empty text.
std::string PortPathFromText(std::string_view text);

// What two port texts share when they name the same port, so that a port named twice is
// seen: the device path; on Windows the device's name in capitals, since "com3", "COM3"
// and "\\.\COM3" are one port.
std::string PortIdentity(std::string_view text);

}  // namespace tellwick
