// The serial line on Windows: opening a COM port for exclusive overlapped use at 115200 8N1
// with reads that take what is queued and no write time-out, putting its settings back on
// close, and the queue count that the receive path looks at.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

#include "serial/port_failure.h"

namespace tellwick {

// The step at which opening a port failed.
enum class ComOpenStep {
    NoName,        // the port text was empty
    Open,          // CreateFileW refused the path
    NotAPort,      // the path opened, but it is no serial port
    Configure,     // the line settings or time-outs were refused
    SettingsLost,  // the settings were accepted but the line is not at 115200 8N1
};

struct ComOpenFailure {
    ComOpenStep step = ComOpenStep::Open;
    DWORD error = 0;  // GetLastError(), 0 where the step has none
};

// What the port had before the open, put back on close.
struct ComLineSettings {
    DCB line{};
    COMMTIMEOUTS timeouts{};
};

struct OpenedComLine {
    HANDLE handle = INVALID_HANDLE_VALUE;
    ComLineSettings previous;
    std::optional<ComOpenFailure> failure;
};

// Opens `path` for reading and writing, without sharing, overlapped; sets 115200 8N1 with
// software flow control off and hardware flow control as the port had it, reads that take
// what is queued and no write time-out; reads the settings back to see that they took; empties both
// driver queues. On failure nothing is left open.
OpenedComLine OpenComLine(const std::string& path);

// Asks for reads that return what is queued or else wait for the first byte to arrive, at
// most `quiet_ms`, and return with it: for a driver whose reads of what is queued end at once
// with nothing. False when the driver refused.
bool UseWaitingReads(HANDLE handle, DWORD quiet_ms);

// Puts back the settings the port had before the open; the results are not looked at, the
// port is closed next.
void RestoreComLine(HANDLE handle, const ComLineSettings& previous);

// The failure of opening the port named `path` as a value.
PortFailure ComPortFailure(std::string_view path, const ComOpenFailure& failure);

// Clears the port's error state and returns the bytes waiting in its input queue; nothing
// when the port no longer answers.
std::optional<DWORD> ClearErrorsAndCountInput(HANDLE handle);

// Error codes with which reads, writes and status queries fail once the device behind the
// port has gone (adapter pulled out, driver stopped, the far end of the line closed).
bool IsPortGoneError(DWORD error);

}  // namespace tellwick
