// The tests' one image maker: the simulated device's sample firmware, the bytes that the
// scripts write with tellwick-devsim --write-sample.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "devsim/sample_image.h"

namespace tellwick::testing {

inline std::vector<std::uint8_t> TestImage(std::size_t size, std::uint32_t seed = 0) {
    return devsim::SampleImage(size, seed);
}

}  // namespace tellwick::testing
