// The event loop's sleep on Windows: an auto-reset event that Wake sets, and the console
// control handler's event.
#include <windows.h>

#include <csignal>
#include <system_error>

#include "event_loop.h"

namespace tellwick::cli {

EventLoop::EventLoop() : wake_fd_(::CreateEventW(nullptr, FALSE, FALSE, nullptr)) {
    if (!wake_fd_)
        throw std::system_error(static_cast<int>(::GetLastError()), std::system_category(),
                                "CreateEvent");
}

EventLoop::~EventLoop() {
    ::CloseHandle(wake_fd_);
}

void EventLoop::Wake() {
    ::SetEvent(wake_fd_);
}

bool EventLoop::WaitForWake(int timeout_ms) {
    const HANDLE handles[] = {wake_fd_, signal_fd_};
    const DWORD count = signal_fd_ ? 2 : 1;
    const DWORD limit = timeout_ms < 0 ? INFINITE : static_cast<DWORD>(timeout_ms);
    const DWORD result = ::WaitForMultipleObjects(count, handles, FALSE, limit);
    if (result == WAIT_FAILED)
        throw std::system_error(static_cast<int>(::GetLastError()), std::system_category(),
                                "WaitForMultipleObjects");
    // The console handler's event resets as the wait takes it, as reading a signalfd does.
    if (count != 2 || result != WAIT_OBJECT_0 + 1)
        return false;
    last_signal_.store(SIGINT);  // the console's Ctrl-C, Ctrl-Break or close
    return true;
}

}  // namespace tellwick::cli
