// The bytes waiting to go out to the host, in order, each piece with the earliest time it may
// leave. Fixed storage: when the host stops reading for long, new pieces are dropped and
// counted rather than grown without bound.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "devsim/reply_shaper.h"

namespace tellwick::devsim {

class OutputQueue final : public ChunkSink {
public:
    static constexpr std::size_t kPieceCapacity = 2'048;
    static constexpr std::size_t kPieces = 256;

    void Emit(std::span<const std::uint8_t> bytes, DeviceTime not_before) override {
        while (!bytes.empty()) {
            if (count_ == kPieces) {
                dropped_bytes_ += bytes.size();
                return;
            }
            Piece& piece = pieces_[(head_ + count_) % kPieces];
            piece.length = std::min(bytes.size(), kPieceCapacity);
            piece.offset = 0;
            piece.not_before = not_before;
            std::copy_n(bytes.begin(), piece.length, piece.bytes.begin());
            bytes = bytes.subspan(piece.length);
            ++count_;
        }
    }

    bool empty() const { return count_ == 0; }
    DeviceTime front_time() const { return pieces_[head_].not_before; }
    std::span<const std::uint8_t> front_bytes() const {
        const Piece& piece = pieces_[head_];
        return std::span<const std::uint8_t>(piece.bytes)
            .subspan(piece.offset, piece.length - piece.offset);
    }
    // Marks `count` bytes of the front piece as sent.
    void Consume(std::size_t count) {
        Piece& piece = pieces_[head_];
        piece.offset += count;
        if (piece.offset >= piece.length) {
            head_ = (head_ + 1) % kPieces;
            --count_;
        }
    }
    void Clear() { head_ = count_ = 0; }
    std::size_t dropped_bytes() const { return dropped_bytes_; }

private:
    struct Piece {
        DeviceTime not_before{};
        std::size_t length = 0;
        std::size_t offset = 0;
        std::array<std::uint8_t, kPieceCapacity> bytes{};
    };
    std::array<Piece, kPieces> pieces_{};
    std::size_t head_ = 0;
    std::size_t count_ = 0;
    std::size_t dropped_bytes_ = 0;
};

}  // namespace tellwick::devsim
