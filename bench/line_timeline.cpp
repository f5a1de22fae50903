/*
 * Turns the timestamped byte chunks of both directions of the line into timed frames and then into
 * update figures. Each direction has its own FrameClock, a byte-by-byte state machine that
 * resynchronises on the sync pair and records each whole frame with the times of its first and
 * last byte. LineTimeline receives the chunks from the simulated device's line probe, feeding each
 * direction under one mutex, since chunks may come from different threads. Analyse then pairs each
 * device block acceptance with the host's block starts, sorted by time, to derive the time per
 * block, the host's reaction and the device's own lag.
 */
#include "line_timeline.h"

#include <algorithm>

#include "protocol/commands.h"
#include "protocol/frame.h"

namespace tellwick::bench {
namespace {

// The host waits this long after an acceptance before sending the next block, so it is taken off
// each reaction.
constexpr double kTransmitPauseMs = 10.0;
constexpr double kAckFrameLength = 10.0;  // a block acknowledgement: 4 payload bytes

double Ms(SteadyTime from, SteadyTime to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

}  // namespace

void FrameClock::Feed(std::span<const std::uint8_t> chunk, SteadyTime at) {
    for (std::uint8_t b : chunk) Step(b, at);
}

void FrameClock::Step(std::uint8_t b, SteadyTime at) {
    switch (stage_) {
        case Stage::Sync1:
            // A new frame starts from an empty TimedFrame, so block and the payload fields never
            // carry over from the previous one.
            if (b == kSync1) {
                current_ = TimedFrame{};
                current_.first_byte = at;
                stage_ = Stage::Sync2;
            }
            return;
        case Stage::Sync2:
            if (b == kSync2) {
                stage_ = Stage::Command;
            } else if (b != kSync1) {
                stage_ = Stage::Sync1;
            } else {
                current_.first_byte = at;
            }
            return;
        case Stage::Command:
            current_.command = b;
            stage_ = Stage::LengthHigh;
            return;
        case Stage::LengthHigh:
            length_ = static_cast<std::uint16_t>(b << 8);
            stage_ = Stage::LengthLow;
            return;
        case Stage::LengthLow:
            length_ = static_cast<std::uint16_t>(length_ | b);
            body_seen_ = 0;
            // Nothing on this line is longer than a block; anything else is noise.
            stage_ = length_ <= kMaxProgramBlockLength ? Stage::Body : Stage::Sync1;
            return;
        case Stage::Body:
            if (body_seen_ == 0)
                current_.first_payload = b;
            if (body_seen_ == 1)
                current_.second_payload = b;
            // The first two payload bytes build the block number high byte first: 0x01 then 0x2C
            // gives block 300.
            if (body_seen_ < 2)
                current_.block = static_cast<std::uint16_t>(current_.block << 8 | b);
            // The frame ends on its check byte, one past the payload: a length of 4 ends after the
            // fifth body byte.
            if (++body_seen_ == static_cast<std::uint32_t>(length_) + 1) {
                current_.last_byte = at;
                frames_.push_back(current_);
                stage_ = Stage::Sync1;
            }
            return;
    }
}

void LineTimeline::OnHostBytes(std::span<const std::uint8_t> chunk, SteadyTime at) {
    std::lock_guard lock(mutex_);
    host_.Feed(chunk, at);
}

void LineTimeline::OnDeviceBytes(std::span<const std::uint8_t> chunk, SteadyTime at) {
    std::lock_guard lock(mutex_);
    device_.Feed(chunk, at);
}

LineTimeline::Figures LineTimeline::Analyse(double byte_ms) const {
    std::lock_guard lock(mutex_);
    Figures f;
    std::vector<SteadyTime> block_starts;
    for (const auto& fr : host_.frames()) {
        if (fr.command == command::kProgramBlock)
            block_starts.push_back(fr.first_byte);
    }
    // block_starts ascends as long as chunks are fed in time order, which upper_bound below relies
    // on.
    f.blocks = block_starts.size();
    for (std::size_t i = 1; i < block_starts.size(); ++i) {
        f.block_ms.push_back(Ms(block_starts[i - 1], block_starts[i]));
    }
    if (block_starts.size() >= 2) {
        // Averages over the whole span: blocks starting at 0, 23 and 46 ms give (46 - 0) / 2 = 23
        // ms.
        f.mean_block_ms = Ms(block_starts.front(), block_starts.back()) /
                          static_cast<double>(block_starts.size() - 1);
    }
    // Each acceptance is answered by the next block that begins after its last byte.
    for (const auto& fr : device_.frames()) {
        if (fr.command != command::kStatusReply || fr.first_payload != subcode::kBlockAck ||
            fr.second_payload != kBlockAccepted) {
            continue;
        }
        // The first block starting after the acceptance ended; the one before it is the block
        // being acknowledged.
        const auto next = std::upper_bound(block_starts.begin(), block_starts.end(), fr.last_byte);
        // With byte_ms 0 no lag is recorded at all.
        if (next != block_starts.begin() && byte_ms > 0) {
            const double wire_ms = (kMaxProgramBlockLength + kAckFrameLength) * byte_ms;
            f.device_lag_ms.push_back(Ms(*(next - 1), fr.last_byte) - wire_ms);
        }
        f.acceptances.push_back(fr.last_byte);
        if (next == block_starts.end())
            continue;  // the last block: DoneNotice follows
        // A next block starting 10.4 ms after the acceptance's last byte gives a reaction of 0.4
        // ms.
        f.reaction_ms.push_back(Ms(fr.last_byte, *next) - kTransmitPauseMs);
    }
    f.block_starts = std::move(block_starts);
    return f;
}

}  // namespace tellwick::bench
