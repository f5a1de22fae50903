// Hex text for byte sequences in tests: "AA BB 01".
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tellwick::testing {

std::string Hex(std::span<const std::uint8_t> bytes);
std::vector<std::uint8_t> FromHex(std::string_view text);  // blanks between bytes optional

}  // namespace tellwick::testing
