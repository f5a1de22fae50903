#include "serial/win32/com_line.h"

#include "serial/win32/windows_text.h"

namespace tellwick {
namespace {

constexpr DWORD kLineSpeed = 115200;
constexpr DWORD kQueueBytes = 8192;

bool LineIsAsSet(const DCB& dcb) {
    return dcb.BaudRate == kLineSpeed && dcb.ByteSize == 8 && dcb.Parity == NOPARITY &&
           dcb.StopBits == ONESTOPBIT && !dcb.fOutX && !dcb.fInX;
}

OpenedComLine Fail(HANDLE handle, const ComLineSettings* previous, ComOpenStep step, DWORD error) {
    if (previous)
        RestoreComLine(handle, *previous);
    ::CloseHandle(handle);
    return {INVALID_HANDLE_VALUE, {}, ComOpenFailure{step, error}};
}

}  // namespace

OpenedComLine OpenComLine(const std::string& path) {
    if (path.empty())
        return {INVALID_HANDLE_VALUE, {}, ComOpenFailure{ComOpenStep::NoName, 0}};

    const HANDLE handle = ::CreateFileW(WideFromUtf8(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                        nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return {INVALID_HANDLE_VALUE, {}, ComOpenFailure{ComOpenStep::Open, ::GetLastError()}};

    // A file, a pipe or a console opens too; only a serial port has line settings.
    ComLineSettings previous;
    previous.line.DCBlength = sizeof previous.line;
    if (!::GetCommState(handle, &previous.line) || !::GetCommTimeouts(handle, &previous.timeouts))
        return Fail(handle, nullptr, ComOpenStep::NotAPort, ::GetLastError());

    // A recommendation that drivers may round or ignore.
    ::SetupComm(handle, kQueueBytes, kQueueBytes);

    // Reads that take what is queued: under Wine a read that finds nothing waits for the next
    // bytes and ends with them, one read per chunk; a driver that ends it at once instead is
    // switched to reads that wait (UseWaitingReads). No write time-out: a write waits until
    // the line has taken it, and the link bounds that wait itself.
    COMMTIMEOUTS timeouts{};
    timeouts.ReadIntervalTimeout = MAXDWORD;
    if (!::SetCommTimeouts(handle, &timeouts))
        return Fail(handle, &previous, ComOpenStep::Configure, ::GetLastError());

    DCB dcb = previous.line;
    dcb.BaudRate = kLineSpeed;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    // Raw bytes both ways: XON (0x11), XOFF (0x13) and 0x00 are ordinary bytes of the
    // protocol, and a line error must not stop reads and writes until it is cleared. Hardware
    // flow control (CTS, DSR, RTS and DTR handling) stays as the port had it.
    dcb.fBinary = TRUE;
    dcb.fParity = FALSE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fErrorChar = FALSE;
    dcb.fNull = FALSE;
    dcb.fAbortOnError = FALSE;
    if (!::SetCommState(handle, &dcb))
        return Fail(handle, &previous, ComOpenStep::Configure, ::GetLastError());

    DCB now{};
    now.DCBlength = sizeof now;
    if (!::GetCommState(handle, &now))
        return Fail(handle, &previous, ComOpenStep::Configure, ::GetLastError());
    if (!LineIsAsSet(now))
        return Fail(handle, &previous, ComOpenStep::SettingsLost, 0);

    // Whatever the line carried before the tool listened is not part of this conversation.
    ::PurgeComm(handle, PURGE_RXCLEAR | PURGE_TXCLEAR);
    return {handle, previous, std::nullopt};
}

bool UseWaitingReads(HANDLE handle, DWORD quiet_ms) {
    COMMTIMEOUTS timeouts{};
    timeouts.ReadIntervalTimeout = MAXDWORD;
    timeouts.ReadTotalTimeoutMultiplier = MAXDWORD;
    timeouts.ReadTotalTimeoutConstant = quiet_ms;
    return ::SetCommTimeouts(handle, &timeouts) != FALSE;
}

void RestoreComLine(HANDLE handle, const ComLineSettings& previous) {
    ::SetCommState(handle, const_cast<DCB*>(&previous.line));
    ::SetCommTimeouts(handle, const_cast<COMMTIMEOUTS*>(&previous.timeouts));
}

PortFailure ComPortFailure(std::string_view path, const ComOpenFailure& failure) {
    PortFailure out{PortFailureKind::OpenRefused,
                    std::string(path),
                    static_cast<int>(failure.error),
                    failure.error != 0 ? WindowsErrorText(failure.error) : std::string(),
                    std::string(),
                    {}};
    switch (failure.step) {
        case ComOpenStep::NoName:
            out.kind = PortFailureKind::NoName;
            break;
        case ComOpenStep::Open:
            // A COM port that exists but is held by another program refuses access.
            if (failure.error == ERROR_ACCESS_DENIED || failure.error == ERROR_SHARING_VIOLATION) {
                out.kind = PortFailureKind::InUse;
            } else if (failure.error == ERROR_FILE_NOT_FOUND ||
                       failure.error == ERROR_PATH_NOT_FOUND) {
                // The system's words speak of files; for a port they say nothing more.
                out.kind = PortFailureKind::NoSuchPort;
                out.reason.clear();
            }
            break;
        case ComOpenStep::NotAPort:
            out.kind = PortFailureKind::NotASerialPort;
            break;
        case ComOpenStep::Configure:
            out.kind = PortFailureKind::SettingsRefused;
            break;
        case ComOpenStep::SettingsLost:
            out.kind = PortFailureKind::SettingsLost;
            break;
    }
    return out;
}

std::optional<DWORD> ClearErrorsAndCountInput(HANDLE handle) {
    DWORD errors = 0;
    COMSTAT status{};
    if (!::ClearCommError(handle, &errors, &status))
        return std::nullopt;
    return status.cbInQue;
}

bool IsPortGoneError(DWORD error) {
    switch (error) {
        case ERROR_ACCESS_DENIED:  // USB serial drivers after the adapter is pulled out
        case ERROR_INVALID_HANDLE:
        case ERROR_NOT_READY:    // the far end of an emulated line has closed
        case ERROR_BAD_COMMAND:  // the device no longer knows the request
        case ERROR_GEN_FAILURE:  // the device has stopped working
        case ERROR_BROKEN_PIPE:  // the far end of an emulated line has closed
        case ERROR_DEVICE_NOT_CONNECTED:
        case ERROR_DEVICE_REMOVED:  // plug and play has removed the device
            return true;
        default:
            return false;
    }
}

}  // namespace tellwick
