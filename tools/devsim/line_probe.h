// Sees every byte that crosses the device's end of the line, with the steady-clock time at
// which it did: host bytes when the device read them from the terminal, device bytes when it
// wrote them (with the line emulated, once their wire time is over). For benchmarks that time
// the host's reactions; called on the device's thread, so it must be quick.
#pragma once

#include <chrono>
#include <cstdint>
#include <span>

namespace tellwick::devsim {

class LineProbe {
public:
    virtual ~LineProbe() = default;
    virtual void OnHostBytes(std::span<const std::uint8_t> bytes,
                             std::chrono::steady_clock::time_point read_at) = 0;
    virtual void OnDeviceBytes(std::span<const std::uint8_t> bytes,
                               std::chrono::steady_clock::time_point written_at) = 0;
};

}  // namespace tellwick::devsim
