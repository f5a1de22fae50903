#include "serial/com_port_text.h"

#include <limits>

namespace tellwick {
namespace {

constexpr std::string_view kBlanks = " \t\r\n\v\f";
constexpr std::string_view kDeviceNamespace = "\\\\.\\";

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// The C library's decimal reading: blanks, a sign, digits; saturates instead of overflowing.
std::int32_t LeadingNumber(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && kBlanks.find(text[i]) != std::string_view::npos) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    std::int64_t value = 0;
    for (; i < text.size() && IsDigit(text[i]); ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > std::numeric_limits<std::int32_t>::max()) {
            value = std::numeric_limits<std::int32_t>::max();
            break;
        }
    }
    return static_cast<std::int32_t>(negative ? -value : value);
}

bool StartsWithCom(std::string_view text) {
    if (text.size() < 3)
        return false;
    for (std::size_t i = 0; i < 3; ++i) {
        const char c = static_cast<char>(text[i] & ~0x20);  // ASCII upper case
        if (c != "COM"[i])
            return false;
    }
    return true;
}

}  // namespace

std::int32_t ComPortNumber(std::string_view text) {
    return LeadingNumber(text.size() > 3 ? text.substr(3) : std::string_view{});
}

std::optional<std::int32_t> ComNumberOfDeviceName(std::string_view name) {
    if (name.size() < 4 || !StartsWithCom(name))
        return std::nullopt;
    return LeadingNumber(name.substr(3));
}

std::string ComPortName(std::string_view text) {
    const auto first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos)
        return {};
    return std::string(text.substr(first, text.find_last_not_of(kBlanks) - first + 1));
}

std::string ComDosName(std::string_view typed) {
    std::string text = ComPortName(typed);
    if (text.starts_with(kDeviceNamespace))
        text.erase(0, kDeviceNamespace.size());
    return text;
}

std::string ComDevicePath(std::string_view typed) {
    const std::string text = ComPortName(typed);
    if (ComPortNumber(text) > 9 && text.substr(0, kDeviceNamespace.size()) != kDeviceNamespace)
        return std::string(kDeviceNamespace) + text;
    return text;
}

}  // namespace tellwick
