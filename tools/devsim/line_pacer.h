// Models the serial line's speed: with 8N1 every byte takes 10 bit times, so a byte cannot
// arrive, or leave, sooner than the one before it plus one byte time.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>

#include "devsim/host_frame_reader.h"

namespace tellwick::devsim {

class LinePacer {
public:
    // A byte time of zero means a line of unlimited speed.
    explicit LinePacer(std::chrono::nanoseconds byte_time) : byte_time_(byte_time) {}

    static std::chrono::nanoseconds ByteTime(std::uint32_t baud) {
        return std::chrono::nanoseconds(10'000'000'000ll / std::max<std::uint32_t>(baud, 1));
    }

    std::chrono::nanoseconds byte_time() const { return byte_time_; }

    // When the next byte, written by the host at `seen`, has fully arrived over the line.
    DeviceTime Arrive(DeviceTime seen) {
        arrive_free_ = std::max(arrive_free_, seen) + byte_time_;
        return arrive_free_;
    }

    // When `count` bytes, ready at `ready`, would have fully left; nothing is booked.
    DeviceTime DepartureOf(DeviceTime ready, std::size_t count) const {
        return std::max(ready, depart_free_) + byte_time_ * static_cast<std::int64_t>(count);
    }
    // Books the line until `until`.
    void Depart(DeviceTime until) { depart_free_ = std::max(depart_free_, until); }

private:
    std::chrono::nanoseconds byte_time_;
    DeviceTime arrive_free_{};
    DeviceTime depart_free_{};
};

}  // namespace tellwick::devsim
