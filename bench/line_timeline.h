// The exchange of an update as the device's end of the line saw it: when each host frame
// began to arrive and when the last byte of each device frame was written. From it come the
// time per block and the host's reaction time.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

#include "devsim/line_probe.h"

namespace tellwick::bench {

using SteadyTime = std::chrono::steady_clock::time_point;

struct TimedFrame {
    std::uint8_t command = 0;
    std::uint8_t first_payload = 0;   // a StatusReply's sub-code
    std::uint8_t second_payload = 0;  // a block acknowledgement's result byte
    std::uint16_t block = 0;          // a ProgramBlock's number
    SteadyTime first_byte{};
    SteadyTime last_byte{};
};

// Cuts frames (sync pair, command, 16-bit length, payload, check byte) out of one direction
// of the line, with the time of the chunk that carried their first and their last byte.
class FrameClock {
public:
    void Feed(std::span<const std::uint8_t> chunk, SteadyTime at);
    const std::vector<TimedFrame>& frames() const { return frames_; }

private:
    enum class Stage { Sync1, Sync2, Command, LengthHigh, LengthLow, Body };
    void Step(std::uint8_t b, SteadyTime at);

    Stage stage_ = Stage::Sync1;
    TimedFrame current_{};
    std::uint16_t length_ = 0;
    std::uint32_t body_seen_ = 0;  // payload bytes and check byte seen
    std::vector<TimedFrame> frames_;
};

class LineTimeline final : public devsim::LineProbe {
public:
    void OnHostBytes(std::span<const std::uint8_t> chunk, SteadyTime at) override;
    void OnDeviceBytes(std::span<const std::uint8_t> chunk, SteadyTime at) override;

    struct Figures {
        std::size_t blocks = 0;           // ProgramBlock frames seen
        double mean_block_ms = 0;         // first byte to first byte of consecutive blocks
        std::vector<double> block_ms;     // each of those intervals
        std::vector<double> reaction_ms;  // acceptance's last byte to the next block, less 10 ms
        // The device's own lag: from a block's first byte to the last byte of its acceptance,
        // less the wire time of both frames at `byte_ms` a byte. Zero for an unpaced line.
        std::vector<double> device_lag_ms;
        std::vector<SteadyTime> block_starts;  // first byte of each ProgramBlock
        std::vector<SteadyTime> acceptances;   // last byte of each acceptance
    };
    Figures Analyse(double byte_ms = 0) const;

private:
    mutable std::mutex mutex_;
    FrameClock host_;
    FrameClock device_;
};

}  // namespace tellwick::bench
