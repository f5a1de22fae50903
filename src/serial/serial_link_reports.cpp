// What the serial link tells the window, the same on every platform. Among it, how long the
// window's thread waits for the line to take a frame: a thread that nothing can stop must not
// be held for good by a line that takes no data.
#include <chrono>
#include <cstdio>

#include "core/window_bridge.h"
#include "serial/serial_link.h"

namespace tellwick {
namespace {

using namespace std::chrono_literals;

// A few times the frame's own time on the wire beyond the margin, so that only a line that
// takes nothing reaches the bound.
constexpr int kWindowWireTimes = 4;
// Ten bit times at 115200 baud.
constexpr auto kByteTime = 87us;

}  // namespace

Clock::Duration SerialLink::WindowWriteBound(std::size_t bytes) const {
    return window_write_margin_ + kWindowWireTimes * kByteTime * static_cast<long>(bytes);
}

void SerialLink::ReportLineNotTaking(std::size_t bytes) {
    const auto bound = std::chrono::duration<double>(WindowWriteBound(bytes)).count();
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.3g", bound);
    bridge_.ShowMessage("The device is not taking data.", MessageIcon::NoIcon,
                        path_ + " took no data for " + seconds +
                            " s; hardware flow control (RTS/CTS) may be holding the line. The "
                            "request was abandoned.");
}

void SerialLink::ReportCloseFailure(const std::string& reason) {
    bridge_.ShowMessage("Fail to close serial port!", MessageIcon::NoIcon,
                        path_ + ": " + reason + ".");
}

void SerialLink::ReportClosed() {
    bridge_.SetStatusText("Close Serial Port");
    bridge_.SetPercentText("0%");
    bridge_.SetProgress(0);
    bridge_.ApplyControls(ControlEvent::PortClosed);
}

}  // namespace tellwick
