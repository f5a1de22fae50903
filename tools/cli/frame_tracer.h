// --trace: every frame that crosses the line as a timestamped hex line with its direction
// and message name. Sent frames come whole; received bytes come in chunks cut anywhere, so
// they are reassembled into the device's frames first.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "core/transmitter.h"
#include "protocol/commands.h"

namespace tellwick::cli {

class ConsoleOutput;

// The name of a frame by its command byte (and for a StatusReply its sub-code).
std::string HostFrameName(std::span<const std::uint8_t> frame);
std::string DeviceFrameName(std::span<const std::uint8_t> frame);

// Cuts the device's StandardFrames out of received bytes. Bytes that belong to no frame,
// and frames that fail their check byte or announce more payload than a reply may carry,
// are handed on as noise. Fixed buffers; one thread at a time.
class DeviceFrameSplitter {
public:
    enum class Kind { Frame, BadCheck, Noise };
    using Sink = std::function<void(Kind, std::span<const std::uint8_t>)>;

    explicit DeviceFrameSplitter(Sink sink) : sink_(std::move(sink)) {}
    void Feed(std::span<const std::uint8_t> chunk);
    // Hands on the noise collected so far; a frame half received stays pending.
    void FlushNoise();

private:
    static constexpr std::size_t kMaxFrame = kMaxReplyPayload + 6;
    static constexpr std::size_t kNoiseLine = 32;

    void Step(std::uint8_t b);
    void AddNoise(std::span<const std::uint8_t> bytes);

    Sink sink_;
    std::uint8_t frame_[kMaxFrame] = {};
    std::size_t frame_size_ = 0;
    std::uint8_t noise_[kNoiseLine] = {};
    std::size_t noise_size_ = 0;
};

class FrameTracer final : public LineObserver {
public:
    using Clock = std::chrono::steady_clock;
    FrameTracer(ConsoleOutput& output, Clock::time_point origin);

    void OnSent(std::span<const std::uint8_t> frame) override;
    void OnReceived(std::span<const std::uint8_t> chunk) override;

    // "12.345 > ProgramBlock AA BB 05 ..."
    static std::string FormatLine(double seconds, char direction, std::string_view name,
                                  std::span<const std::uint8_t> bytes);

private:
    void Print(char direction, std::string_view name, std::span<const std::uint8_t> bytes);

    ConsoleOutput& output_;
    const Clock::time_point origin_;
    DeviceFrameSplitter splitter_;
};

}  // namespace tellwick::cli
