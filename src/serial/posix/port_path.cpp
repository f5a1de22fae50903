#include <string>
#include <string_view>

#include "serial/port_enumeration.h"

namespace tellwick {

std::string PortPathFromText(std::string_view text) {
    constexpr std::string_view kBlanks = " \t\r\n";
    const auto first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos)
        return {};
    text = text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
    if (text.front() == '/')
        return std::string(text);
    return "/dev/" + std::string(text);
}

std::string PortIdentity(std::string_view text) {
    return PortPathFromText(text);
}

}  // namespace tellwick
