// Ctrl-C, Ctrl-Break and the closing of the console as an event that the event loop waits
// on. The console runs its control handler on a thread of its own; the handler only sets the
// event, and for a closing console waits a little for the update to be stopped and the port
// closed, since Windows ends the process as soon as the handler returns.
#include <windows.h>

#include <atomic>
#include <csignal>
#include <system_error>

#include "signal_watch.h"

namespace tellwick::cli {

namespace {

// Windows ends a process whose console is closing about five seconds after it asked.
constexpr DWORD kMostCloseWaitMs = 4000;

std::atomic<HANDLE> g_end_requested{nullptr};
std::atomic<HANDLE> g_finished{nullptr};

BOOL WINAPI OnConsoleControl(DWORD event) {
    const HANDLE end = g_end_requested.load();
    if (!end)
        return FALSE;
    ::SetEvent(end);
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
        if (const HANDLE finished = g_finished.load())
            ::WaitForSingleObject(finished, kMostCloseWaitMs);
    }
    return TRUE;
}

}  // namespace

SignalWatch::SignalWatch() {
    // Auto-reset: the event loop's wait takes one request, as reading a signalfd does.
    fd_ = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
    const HANDLE finished = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!fd_ || !finished)
        throw std::system_error(static_cast<int>(::GetLastError()), std::system_category(),
                                "CreateEvent");
    g_finished.store(finished);
    g_end_requested.store(fd_);
    if (!::SetConsoleCtrlHandler(OnConsoleControl, TRUE))
        throw std::system_error(static_cast<int>(::GetLastError()), std::system_category(),
                                "SetConsoleCtrlHandler");
}

const char* SignalName(int signal) {
    // The event loop reports each of the console's end requests as SIGINT.
    return signal == SIGINT ? "Ctrl-C" : "a signal";
}

SignalWatch::~SignalWatch() {
    ::SetConsoleCtrlHandler(OnConsoleControl, FALSE);
    g_end_requested.store(nullptr);
    // A closing console's handler may go on now: the port has been closed.
    ::SetEvent(g_finished.load());
    ::CloseHandle(fd_);
}

}  // namespace tellwick::cli
