// Bytes that look like firmware for the tests: deterministic for a seed, no two blocks alike.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

namespace tellwick::testing {

inline std::vector<std::uint8_t> TestImage(std::size_t size, std::uint32_t seed = 7) {
    std::mt19937 random(seed);
    std::vector<std::uint8_t> image(size);
    for (auto& b : image) b = static_cast<std::uint8_t>(random());
    return image;
}

}  // namespace tellwick::testing
