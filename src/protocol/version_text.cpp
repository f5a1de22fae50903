#include "protocol/version_text.h"

namespace tellwick {

std::string VersionText(const std::array<std::uint8_t, 3>& numbers) {
    return std::to_string(numbers[0]) + "." + std::to_string(numbers[1]) + "." +
           std::to_string(numbers[2]);
}

}  // namespace tellwick
