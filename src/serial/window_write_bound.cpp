#include "serial/window_write_bound.h"

#include <chrono>
#include <cstdio>

#include "core/window_bridge.h"
#include "serial/serial_link.h"

namespace tellwick {
namespace {

using namespace std::chrono_literals;

constexpr auto kWindowWriteMargin = 2s;
constexpr int kWindowWireTimes = 4;
// Ten bit times at 115200 baud.
constexpr auto kByteTime = 87us;

}  // namespace

Clock::Duration WindowWriteBound(std::size_t bytes) {
    return kWindowWriteMargin + kWindowWireTimes * kByteTime * static_cast<long>(bytes);
}

void SerialLink::ReportLineNotTaking(std::size_t bytes) {
    const auto bound = std::chrono::duration<double>(WindowWriteBound(bytes)).count();
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.0f", bound);
    bridge_.ShowMessage("The device is not taking data.", MessageIcon::NoIcon,
                        path_ + " took no data for " + seconds +
                            " s; hardware flow control (RTS/CTS) may be holding the line. The "
                            "request was abandoned.");
}

}  // namespace tellwick
