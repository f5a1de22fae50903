// What went wrong with a serial port, as a value: what failed, the port, and the system's
// reason. The front ends turn it into words (engine/failure_text.h).
#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace tellwick {

enum class PortFailureKind {
    NoName,           // the port text was empty
    NoSuchPort,       // nothing by that name
    AccessDenied,     // the user may not open the device
    InUse,            // another program, or this one, holds the port
    OpenRefused,      // the system refused the open for another reason
    NotASerialPort,   // it opened, but it is no serial port
    OwnTerminal,      // the terminal this program runs in
    Console,          // the system console
    NotExclusive,     // it cannot be held for exclusive use
    SettingsRefused,  // the line settings were refused
    SettingsLost,     // the settings were accepted but the line is not at 115200 8N1
    NoEvents,         // the system could not make the port's events
    CloseFailed,      // the port did not close cleanly
    NotTakingData,    // the line took no data within the window thread's bound
};

struct PortFailure {
    PortFailureKind kind = PortFailureKind::OpenRefused;
    std::string port;         // as the user named it
    int system_code = 0;      // errno or the Windows error code; 0 where there is none
    std::string reason;       // the system's text for system_code; "" where it says nothing
    std::string owner_group;  // AccessDenied: the group that owns the device, if known
    std::chrono::duration<double> waited{};  // NotTakingData: how long the line took nothing
};

// What an operation on the port came to: true when it did what was asked.
struct PortResult {
    std::optional<PortFailure> failure;
    explicit operator bool() const { return !failure; }
};

}  // namespace tellwick
