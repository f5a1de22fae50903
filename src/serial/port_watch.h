// Notices that serial ports came or went, for the event loop of a front end, which then lists
// the ports again (EnumeratePorts). Nothing here polls: the front end sleeps until a notice.
//   Linux: a udev monitor on the "tty" subsystem, and the directory of port links
//   (TELLWICK_PORT_LINKS) through inotify; descriptor() turns readable when notices wait.
//   Windows: the window given is registered for the COM port interface class; the notices
//   arrive as WM_DEVICECHANGE messages, which IsDeviceChange recognises.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace tellwick {

class PortWatch {
public:
    // `window`: on Windows the window (HWND) that the notices are sent to; not used elsewhere.
    explicit PortWatch(void* window = nullptr);
    ~PortWatch();
    PortWatch(const PortWatch&) = delete;
    PortWatch& operator=(const PortWatch&) = delete;

    // Why notices of one kind will not come ("udev monitor: ..."); empty when all will.
    const std::string& failure() const;

    // The descriptor to wait on for reading; -1 where notices come to a window instead.
    int descriptor() const;

    // Reads every notice that waits, without blocking. True when one may concern a serial
    // port; the caller then lists the ports again.
    bool TakeNotices();

    // Whether a window message tells that a device came or went (Windows; false elsewhere).
    static bool IsDeviceChange(unsigned message, std::uintptr_t wparam);

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace tellwick
