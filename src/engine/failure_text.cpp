/*
 * Builds the title and detail lines of the boxes for port and image failures by switching on each
 * failure's kind and filling in the port or path, the system's reason, sizes and times. Only the
 * image texts are shown here, through ShowImageFailure as one stop-icon message; the port texts
 * are returned to the caller.
 */
#include "engine/failure_text.h"

#include <cstdio>

#include "core/window_bridge.h"
#include "protocol/commands.h"

namespace tellwick {
namespace {

// An empty owner group, or root, gives the dialout hint rather than naming root. With owner_group
// uucp the text ends "Ask to be added to the group uucp, which owns the device, then log in
// again."
std::string PermissionHint(const PortFailure& f) {
    const std::string group = f.owner_group.empty() || f.owner_group == "root"
                                  ? std::string("the group that owns the device (usually dialout)")
                                  : "the group " + f.owner_group + ", which owns the device";
    return f.port + ": " + f.reason + ". Ask to be added to " + group + ", then log in again.";
}

// %.3g keeps three significant digits: a wait of 2.5 s prints 2.5, and one of 12.345 s prints
// 12.3.
std::string NotTakingDetail(const PortFailure& f) {
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.3g", f.waited.count());
    return f.port + " took no data for " + seconds +
           " s; hardware flow control (RTS/CTS) may be holding the line. The request was "
           "abandoned.";
}

// The limit as a user reads it in a message; the status text shows sizes without separators.
constexpr const char* kCapacityText = "2,310,720 bytes";
// Ties the written-out limit to kImageCapacity, so a changed capacity stops the build until the
// text follows it.
static_assert(kImageCapacity == 2'310'720);

// Other, and any value outside the switch, falls to the general sentence after it.
std::string KindOfFile(FileKind kind) {
    switch (kind) {
        case FileKind::Folder:
            return "It is a folder.";
        case FileKind::Pipe:
            return "It is a named pipe.";
        case FileKind::Device:
            return "It is a device.";
        case FileKind::Socket:
            return "It is a socket.";
        case FileKind::Other:
            break;
    }
    return "It is not a file that holds an image.";
}

}  // namespace

// Only CloseFailed and NotTakingData have titles of their own; every other kind, the open failures
// among them, falls to the default.
std::string FailureTitle(const PortFailure& failure) {
    switch (failure.kind) {
        case PortFailureKind::CloseFailed:
            return "Fail to close serial port!";
        case PortFailureKind::NotTakingData:
            return "The device is not taking data.";
        default:
            return "Fail to open serial port!";
    }
}

std::string FailureDetail(const PortFailure& f) {
    const std::string& name = f.port;
    switch (f.kind) {
        case PortFailureKind::NoName:
            return "No serial port was named.";
        case PortFailureKind::NoSuchPort:
            // A system whose reason speaks of files leaves it out.
            return name + ": " + (f.reason.empty() ? "there is no such port" : f.reason) + ".";
        case PortFailureKind::AccessDenied:
            return PermissionHint(f);
        case PortFailureKind::InUse:
            return name + " is in use by another program.";
        case PortFailureKind::OpenRefused:
        case PortFailureKind::CloseFailed:
            return name + ": " + f.reason + ".";
        case PortFailureKind::NotASerialPort:
            return name + " is not a serial port.";
        case PortFailureKind::OwnTerminal:
            return name +
                   " is the terminal this program runs in, not a serial port; nothing was sent "
                   "to it.";
        case PortFailureKind::Console:
            return name + " is the system console, not a serial port; nothing was sent to it.";
        case PortFailureKind::NotExclusive:
            return name + " cannot be held for exclusive use: " + f.reason + ".";
        case PortFailureKind::SettingsRefused:
            // The fixed settings come before the reason, e.g. "COM3 refused the line settings
            // 115200 baud 8N1: The parameter is incorrect."
            return name + " refused the line settings 115200 baud 8N1: " + f.reason + ".";
        case PortFailureKind::SettingsLost:
            return name + " did not take the line settings 115200 baud 8N1.";
        case PortFailureKind::NoEvents:
            return name + ": the system could not make the port's events.";
        case PortFailureKind::NotTakingData:
            return NotTakingDetail(f);
    }
    // Reached only with a kind outside the enumerators; the port name alone is returned.
    return name;
}

std::string PortLostTitle(const std::string& port) {
    return "Serial port " + port + " was lost.";
}

std::string PortLostDetail() {
    return "The device or its adapter was disconnected.";
}

// The path stands on a line of its own above the complaint, as the box shows it; TooLarge quotes
// the capacity with separators.
std::string FailureTitle(const ImageFailure& f) {
    switch (f.kind) {
        case ImageFailureKind::NotFound:
            return f.path + "\nwas not found.";
        case ImageFailureKind::NotRegular:
            return f.path + "\nis not a regular file.";
        case ImageFailureKind::Empty:
            return f.path + "\nis empty.";
        case ImageFailureKind::TooLarge:
            return f.path + "\nis too large: an image holds at most " + kCapacityText + ".";
        case ImageFailureKind::ReadShort:
            return f.path + "\ncould not be read whole.";
    }
    return f.path;
}

void ShowImageFailure(WindowBridge& bridge, const ImageFailure& failure) {
    bridge.ShowMessage(FailureTitle(failure), MessageIcon::StopIcon, FailureDetail(failure));
}

std::string FailureDetail(const ImageFailure& f) {
    switch (f.kind) {
        case ImageFailureKind::NotFound:
            return f.reason;
        case ImageFailureKind::NotRegular:
            return KindOfFile(f.file_kind);
        case ImageFailureKind::Empty:
            return "A firmware image holds at least one byte.";
        case ImageFailureKind::TooLarge:
            // The size is written without separators, e.g. "The file holds 3000000 bytes.", under
            // a title that quotes the limit with them.
            return "The file holds " + std::to_string(f.size) + " bytes.";
        case ImageFailureKind::ReadShort:
            // A nonzero system code means the read itself failed, so its reason is shown; code 0
            // means the file ended early, e.g. "The file ended after 4096 of 8192 bytes."
            if (f.system_code != 0)
                return f.reason;
            return "The file ended after " + std::to_string(f.read) + " of " +
                   std::to_string(f.size) + " bytes.";
    }
    // A kind outside the enumerators gives the reason alone.
    return f.reason;
}

}  // namespace tellwick
