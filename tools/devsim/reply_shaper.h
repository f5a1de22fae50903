// Turns the device's clean replies into what goes on the line: with the fault options set,
// noise bytes and junk bursts ahead of a reply, a copy with a wrong check byte before the
// right one, and replies cut into pieces with gaps between them.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "devsim/device_options.h"
#include "devsim/host_frame_reader.h"

namespace tellwick::devsim {

// Where the device's replies go: a whole, correct frame, not to leave before `not_before`.
class ReplyLine {
public:
    virtual ~ReplyLine() = default;
    virtual void SendReply(std::span<const std::uint8_t> frame, DeviceTime not_before) = 0;
};

// Bytes for the line, in order, each piece not before its time.
class ChunkSink {
public:
    virtual ~ChunkSink() = default;
    virtual void Emit(std::span<const std::uint8_t> bytes, DeviceTime not_before) = 0;
};

class ReplyShaper final : public ReplyLine {
public:
    static constexpr std::size_t kMinJunk = 1'025;
    static constexpr std::size_t kMaxJunk = 2'000;
    static constexpr std::size_t kMaxNoise = 16;

    ReplyShaper(const DeviceOptions& options, ChunkSink& sink) : options_(options), sink_(sink) {}

    void SendReply(std::span<const std::uint8_t> frame, DeviceTime not_before) override;

private:
    void EmitFiller(std::size_t count, std::uint64_t key, DeviceTime at);
    void EmitSplit(std::span<const std::uint8_t> frame, std::uint64_t key, DeviceTime at);

    const DeviceOptions& options_;
    ChunkSink& sink_;
    std::array<std::uint8_t, kMaxJunk> filler_{};
    std::array<std::uint8_t, 64> frame_copy_{};
    std::uint64_t last_hash_ = 0;
    std::uint64_t repeat_index_ = 0;
};

}  // namespace tellwick::devsim
