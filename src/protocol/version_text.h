// How a firmware version reads wherever it is shown: "1.2.10".
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace tellwick {

// The three numbers of a version reply, in decimal, joined by dots.
std::string VersionText(const std::array<std::uint8_t, 3>& numbers);

}  // namespace tellwick
