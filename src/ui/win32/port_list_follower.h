// Keeps the port combo box in step with the COM ports that come and go while the window is
// open: the window is registered for device-change notices and lists the ports again on each.
#pragma once

#include <windows.h>

#include <memory>
#include <vector>

#include "serial/port_enumeration.h"

namespace tellwick {
class PortWatch;
}

namespace tellwick::win32ui {

class PortListFollower {
public:
    // `window` receives the notices; `listed`: the ports that the combo box was filled with.
    PortListFollower(HWND window, HWND combo, std::vector<PortInfo> listed);
    ~PortListFollower();
    PortListFollower(const PortListFollower&) = delete;
    PortListFollower& operator=(const PortListFollower&) = delete;

    // True when the message was a device-change notice, which it has answered.
    bool OnMessage(UINT message, WPARAM wparam);

private:
    HWND combo_;
    std::vector<PortInfo> listed_;
    std::unique_ptr<PortWatch> watch_;
};

}  // namespace tellwick::win32ui
