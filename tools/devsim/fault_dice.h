// Deterministic dice for fault injection: every decision is a pure function of the seed and
// of what it is about (a block number, a reply's bytes), so a run repeats exactly for a seed
// however the host's repeated requests happen to be timed.
#pragma once

#include <cstdint>
#include <span>

namespace tellwick::devsim {

constexpr std::uint64_t Mix(std::uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

constexpr std::uint64_t Mix(std::uint64_t a, std::uint64_t b) {
    return Mix(Mix(a) ^ b);
}
constexpr std::uint64_t Mix(std::uint64_t a, std::uint64_t b, std::uint64_t c) {
    return Mix(Mix(a, b) ^ c);
}

// A value in [0, 1).
constexpr double Unit(std::uint64_t x) {
    return static_cast<double>(x >> 11) * (1.0 / 9007199254740992.0);
}

inline std::uint64_t HashBytes(std::span<const std::uint8_t> bytes) {
    std::uint64_t h = 0xCBF29CE484222325ull;
    for (const std::uint8_t b : bytes) h = (h ^ b) * 0x100000001B3ull;
    return h;
}

// A byte for noise and junk: never the first sync byte, so no run of them can start a frame.
constexpr std::uint8_t NoiseByte(std::uint64_t x) {
    const auto b = static_cast<std::uint8_t>(x);
    return b == 0xAA ? 0x55 : b;
}

}  // namespace tellwick::devsim
