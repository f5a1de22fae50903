#include "devsim/reply_shaper.h"

#include <algorithm>
#include <chrono>

#include "devsim/fault_dice.h"

namespace tellwick::devsim {
namespace {

// Salts that keep the dice of the different faults apart.
enum Salt : std::uint64_t { kJunk = 1, kNoise, kBadCheck, kSplit, kFiller };

}  // namespace

void ReplyShaper::SendReply(std::span<const std::uint8_t> frame, DeviceTime at) {
    if (options_.silent || frame.empty())
        return;
    // The same reply sent again (a repeated request answered again) gets fresh dice.
    const std::uint64_t hash = HashBytes(frame);
    repeat_index_ = hash == last_hash_ ? repeat_index_ + 1 : 0;
    last_hash_ = hash;
    const std::uint64_t key = Mix(options_.seed, hash, repeat_index_);

    if (Unit(Mix(key, kJunk)) < options_.junk_burst_rate) {
        const std::size_t count = kMinJunk + Mix(key, kJunk, 1) % (kMaxJunk - kMinJunk + 1);
        EmitFiller(count, Mix(key, kJunk, 2), at);
    }
    if (Unit(Mix(key, kNoise)) < options_.noise_rate) {
        const std::size_t count = 1 + Mix(key, kNoise, 1) % kMaxNoise;
        EmitFiller(count, Mix(key, kNoise, 2), at);
    }
    if (Unit(Mix(key, kBadCheck)) < options_.bad_check_rate && frame.size() <= frame_copy_.size()) {
        std::copy(frame.begin(), frame.end(), frame_copy_.begin());
        std::uint8_t& check = frame_copy_[frame.size() - 1];
        check ^= 0x5A;
        // A wrong check byte of 0xAA would look like the start of the next frame to a host
        // that resynchronises on it.
        if (check == 0xAA)
            check ^= 0x33;
        sink_.Emit(std::span<const std::uint8_t>(frame_copy_.data(), frame.size()), at);
    }
    if (options_.split_replies && frame.size() >= 2) {
        EmitSplit(frame, Mix(key, kSplit), at);
    } else {
        sink_.Emit(frame, at);
    }
}

void ReplyShaper::EmitFiller(std::size_t count, std::uint64_t key, DeviceTime at) {
    count = std::min(count, filler_.size());
    for (std::size_t i = 0; i < count; ++i) filler_[i] = NoiseByte(Mix(key, kFiller, i));
    sink_.Emit(std::span<const std::uint8_t>(filler_.data(), count), at);
}

void ReplyShaper::EmitSplit(std::span<const std::uint8_t> frame, std::uint64_t key, DeviceTime at) {
    // Two or three pieces, 1 to 5 ms apart.
    const std::size_t pieces = std::min<std::size_t>(frame.size(), 2 + key % 2);
    std::size_t begin = 0;
    for (std::size_t i = 0; i < pieces; ++i) {
        const std::size_t left = frame.size() - begin;
        const std::size_t still_to_come = pieces - i - 1;
        std::size_t length = left - still_to_come;
        if (still_to_come > 0)
            length = 1 + Mix(key, i) % (left - still_to_come);
        sink_.Emit(frame.subspan(begin, length), at);
        begin += length;
        at += std::chrono::milliseconds(1 + Mix(key, i, 1) % 5);
    }
}

}  // namespace tellwick::devsim
