// The serial line on Linux: opening a port for exclusive use, raw at 115200 8N1, giving it
// back as it was on close, and the queue counts that the receive and transmit paths look at.
#pragma once

#include <termios.h>

#include <optional>
#include <string>
#include <string_view>

#include "serial/port_failure.h"
#include "serial/posix/port_system_calls.h"

namespace tellwick {

// The step at which opening a port failed.
enum class OpenStep {
    NoName,        // the port text was empty
    Open,          // open() refused the path
    NotATerminal,  // the path is no terminal device
    OwnTerminal,   // the terminal this program runs in, or /dev/tty
    Console,       // /dev/console
    Exclusive,     // another program, or this one, holds the port
    Configure,     // the line settings were refused
    SettingsLost,  // the settings were accepted but the line is not at 115200 8N1
};

struct OpenFailure {
    OpenStep step = OpenStep::Open;
    int error = 0;  // errno, 0 where the step has none
};

// What an open changed on the line, so that the close can give it back.
struct LineRestore {
    std::optional<termios> settings;  // the line settings before the open
    bool set_exclusive = false;       // this open set TIOCEXCL
    bool set_low_latency = false;     // this open switched the driver's low latency on
};

struct OpenedLine {
    int fd = -1;
    LineRestore restore;
    std::optional<OpenFailure> failure;
};

// Opens `path` (O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC), refuses anything that is not a
// terminal and this program's own terminal, takes it for exclusive use (flock, then TIOCEXCL)
// and sets the line raw at 115200 8N1. On failure the line is as it was and nothing is left
// open.
OpenedLine OpenSerialLine(const std::string& path, const PortSystemCalls& calls);

// Gives the line back the settings, the low-latency mode and the exclusive flag it had before
// the open, then closes it. Returns what close() returned.
int CloseSerialLine(int fd, const LineRestore& restore, const PortSystemCalls& calls);

// Sets the line raw at 115200 8N1 with VMIN = VTIME = 0, software flow control off and
// hardware flow control as the port had it, then reads the settings back to see that they
// took.
std::optional<OpenFailure> ConfigureRawLine(int fd, const PortSystemCalls& calls);

// The failure of opening `path` as a value. `owner_group` is the group that owns the device,
// if known, kept for a refused permission.
PortFailure OpenPortFailure(std::string_view path, const OpenFailure& failure,
                            std::string_view owner_group);

// The group that owns the device at `path`, or "" when it cannot be told.
std::string DeviceOwnerGroup(const std::string& path);

}  // namespace tellwick
