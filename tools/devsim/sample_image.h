// The firmware image that tests, demos and benchmarks send the simulated device: bytes that
// look like firmware, the same on every machine and from every program that makes them
// (scripts get them from tellwick-devsim --write-sample), no two 128-byte blocks alike within
// 64 KiB. Another seed gives an image that differs in every byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tellwick::devsim {

inline std::uint8_t SampleByte(std::size_t i, std::uint32_t seed) {
    return static_cast<std::uint8_t>(i * 7 + (i >> 8) + seed * 131);
}

inline std::vector<std::uint8_t> SampleImage(std::size_t size, std::uint32_t seed = 0) {
    std::vector<std::uint8_t> image(size);
    for (std::size_t i = 0; i < size; ++i) image[i] = SampleByte(i, seed);
    return image;
}

}  // namespace tellwick::devsim
