// Cuts the host's frames out of the byte stream and checks each one strictly: the layout that
// its command must use, the length of its message, the check byte and, where the message
// carries one, the CRC. Every flaw is reported as a violation; only sound frames go on.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace tellwick::devsim {

using DeviceTime = std::chrono::steady_clock::time_point;

enum class FrameLayout { Standard, Short };

struct HostFrame {
    std::uint8_t command = 0;
    FrameLayout layout = FrameLayout::Standard;
    std::span<const std::uint8_t> payload;  // without the CRC
    std::span<const std::uint8_t> bytes;    // the whole frame as received
};

class HostFrameSink {
public:
    virtual ~HostFrameSink() = default;
    virtual void OnHostFrame(const HostFrame& frame, DeviceTime arrival) = 0;
    virtual void OnViolation(std::string text) = 0;
};

// The name of a host message by its command code ("ResetRequest"), or nullptr if unknown.
const char* HostMessageName(std::uint8_t command);

class HostFrameReader {
public:
    // A frame whose bytes stop coming for this long is reported as incomplete.
    static constexpr std::chrono::milliseconds kStaleFrame{500};

    explicit HostFrameReader(HostFrameSink& sink) : sink_(sink) {}

    void Feed(std::uint8_t byte, DeviceTime arrival);
    // Reports a frame left half received for too long, and stray bytes once the line is quiet.
    void Tick(DeviceTime now);
    std::optional<DeviceTime> Deadline() const;

private:
    enum class Step { NeedMore, Consumed };
    Step Examine(DeviceTime arrival);
    bool TryFrame(FrameLayout layout, bool report_flaws, std::size_t& frame_length);
    void Drop(std::size_t count);
    void ReportStray();

    HostFrameSink& sink_;
    // The longest candidate is a ShortFrame reading of 255 payload bytes.
    std::array<std::uint8_t, 512> buffer_{};
    std::size_t size_ = 0;
    std::size_t stray_ = 0;
    bool skipping_ = false;  // inside a frame already reported, until the next sync pair
    DeviceTime last_byte_{};
};

}  // namespace tellwick::devsim
