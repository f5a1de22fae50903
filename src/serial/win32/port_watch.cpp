#include "serial/port_watch.h"

#include <windows.h>
// windows.h first: dbt.h needs its types.
#include <dbt.h>

#include "serial/win32/windows_text.h"

namespace tellwick {
namespace {

// The device interface class of COM ports (GUID_DEVINTERFACE_COMPORT), spelt out so that no
// GUID library has to be linked.
constexpr GUID kComPortInterface = {
    0x86E0D1E0, 0x8089, 0x11D0, {0x9C, 0xE4, 0x08, 0x00, 0x3E, 0x30, 0x1F, 0x73}};

}  // namespace

struct PortWatch::State {
    HDEVNOTIFY registration = nullptr;
    std::string failure;

    ~State() {
        if (registration != nullptr)
            ::UnregisterDeviceNotification(registration);
    }
};

PortWatch::PortWatch(void* window) : state_(std::make_unique<State>()) {
    // A top-level window is told of COM ports coming and going (DBT_DEVTYP_PORT) anyway; the
    // registration adds ports whose drivers announce only their device interface.
    DEV_BROADCAST_DEVICEINTERFACE_W filter{};
    filter.dbcc_size = sizeof filter;
    filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    filter.dbcc_classguid = kComPortInterface;
    state_->registration = ::RegisterDeviceNotificationW(static_cast<HWND>(window), &filter,
                                                         DEVICE_NOTIFY_WINDOW_HANDLE);
    if (state_->registration == nullptr)
        state_->failure = "device notification: " + WindowsErrorText(::GetLastError());
}

PortWatch::~PortWatch() = default;

const std::string& PortWatch::failure() const {
    return state_->failure;
}

int PortWatch::descriptor() const {
    return -1;
}

bool PortWatch::TakeNotices() {
    return false;
}

bool PortWatch::IsDeviceChange(unsigned message, std::uintptr_t wparam) {
    // The list is read again whatever device came or went: the notice's record is not looked
    // at (a message posted from another process carries none that can be read), and a list
    // that did not change changes nothing in the window.
    if (message != WM_DEVICECHANGE)
        return false;
    return wparam == DBT_DEVICEARRIVAL || wparam == DBT_DEVICEREMOVECOMPLETE ||
           wparam == DBT_DEVNODES_CHANGED;
}

}  // namespace tellwick
