#include "serial/posix/port_filter.h"

#include <algorithm>
#include <cctype>

namespace tellwick {
namespace {

constexpr int kUartTypeUnknown = 0;  // PORT_UNKNOWN

}  // namespace

bool IsVirtualConsoleName(std::string_view name) {
    if (name == "console")
        return true;
    if (!name.starts_with("tty"))
        return false;
    const auto rest = name.substr(3);
    return std::all_of(rest.begin(), rest.end(),
                       [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}

bool IsUsablePort(const PortCandidate& candidate) {
    if (candidate.name.empty() || IsVirtualConsoleName(candidate.name))
        return false;
    if (!candidate.has_parent)
        return false;
    // Serial-core ports report their UART type; other drivers (USB adapters) have none.
    return !(candidate.uart_type && *candidate.uart_type == kUartTypeUnknown);
}

std::string DescribePort(std::string_view vendor, std::string_view model, std::string_view serial) {
    std::string text(vendor);
    if (!model.empty()) {
        if (!text.empty())
            text += ' ';
        text += model;
    }
    if (!serial.empty()) {
        if (!text.empty())
            text += ' ';
        // Appended piece by piece: GCC 12 at -O3 warns falsely (-Wrestrict) about
        // "(" + std::string(serial).
        text += '(';
        text += serial;
        text += ')';
    }
    return text;
}

}  // namespace tellwick
