// The program transfer: the header that announces the image, the blocks sent one at a time
// with an acknowledgement each, and the progress shown while they go out.
#include <algorithm>
#include <charconv>

#include "core/transmitter.h"
#include "core/window_bridge.h"
#include "core/worker_stop.h"
#include "protocol/commands.h"
#include "protocol/frame.h"
#include "update/firmware_image.h"
#include "update/update_engine.h"

namespace tellwick {
namespace {

constexpr std::chrono::milliseconds kHeaderPause{500};

}  // namespace

void UpdateEngine::SetAckState(AckState s) {
    {
        // Written under the waiter's lock so that a wake-up can never slip between its test
        // and its sleep.
        std::lock_guard lock(ack_mutex_);
        ack_state_.store(static_cast<int>(s));
    }
    ack_changed_.notify_all();
}

void UpdateEngine::SetBlockToSend(std::uint16_t block) {
    {
        std::lock_guard lock(ack_mutex_);
        block_number_.store(block);
        ack_state_.store(static_cast<int>(AckState::SendBlock));
    }
    ack_changed_.notify_all();
}

void UpdateEngine::SendProgramHeader(std::stop_token stop) {
    if (!clock_.Pause(kHeaderPause, stop))
        return;
    const std::uint32_t size = image_.size();
    const std::uint8_t payload[4] = {
        static_cast<std::uint8_t>(size >> 24), static_cast<std::uint8_t>(size >> 16),
        static_cast<std::uint8_t>(size >> 8), static_cast<std::uint8_t>(size)};
    const std::size_t n =
        BuildStandardFrame(command::kProgramHeader, payload, frame_buffer_, /*withCrc=*/true);
    port_.Transmit(std::span<const std::uint8_t>(frame_buffer_, n));
}

void UpdateEngine::RunBlockTransfer(std::stop_token stop) {
    const std::uint32_t size = image_.size();
    const std::span<const std::uint8_t> image = image_.bytes();
    byte_counter_ = 0;
    shown_percent_ = 0;
    const std::uint32_t blockCount = BlockCount(size);
    const auto count16 = static_cast<std::uint16_t>(blockCount);
    SetBlockToSend(0);
    events_.Emit(TransferStarted{size, count16});
    // The state's last change was this thread's own Advance, not a device's resend request.
    bool advanced = false;

    while (!stop.stop_requested()) {
        // The state first, the block number after it: a resend request stores the number
        // before the state, so the number read here is never older than the state.
        switch (ack_state()) {
            case AckState::SendBlock: {
                const std::uint16_t k = block_number_.load();
                if (k >= blockCount) {
                    if (stop.stop_requested())
                        break;
                    // Moved past the last block by its own acceptance, not sent there by a
                    // resend request that named the block count.
                    const bool passedLast =
                        advanced && k == blockCount && last_sent_block_ + 1u == blockCount;
                    events_.Emit(TransferEnded{
                        passedLast ? TransferEnd::AllBlocksAccepted : TransferEnd::ResendOutOfRange,
                        k, count16});
                    SetPhase(UpdatePhase::Done);
                    return;
                }
                const std::uint32_t offset = std::uint32_t{k} * kBlockSize;
                const std::uint32_t n = std::min<std::uint32_t>(kBlockSize, size - offset);
                block_payload_[0] = static_cast<std::uint8_t>(k >> 8);
                block_payload_[1] = static_cast<std::uint8_t>(k & 0xFF);
                std::copy_n(image.begin() + offset, n, block_payload_ + 2);
                const std::size_t length =
                    BuildStandardFrame(command::kProgramBlock, std::span(block_payload_, n + 2),
                                       frame_buffer_, /*withCrc=*/true);
                // A block asked for again was counted when it first went out.
                if (k != last_sent_block_)
                    CountProgress(n, size);
                last_sent_block_ = k;
                // Before the write, so that an acknowledgement arriving during it stands.
                SetAckState(AckState::AwaitAck);
                port_.Transmit(std::span<const std::uint8_t>(frame_buffer_, length));
                break;
            }
            case AckState::AwaitAck:
                AwaitAck(stop);
                advanced = false;
                break;
            case AckState::Advance:
                if (move_on_probe_)
                    move_on_probe_();
                advanced = MoveOnToNextBlock();
                break;
        }
    }
    events_.Emit(TransferEnded{TransferEnd::Stopped, 0, count16});
}

std::optional<std::uint16_t> UpdateEngine::BlockInFlight() {
    // Under the lock that the sender holds when it starts to await: the block number it
    // stored before then is the one on the line.
    std::lock_guard lock(ack_mutex_);
    if (ack_state() != AckState::AwaitAck)
        return std::nullopt;
    return block_number_.load();
}

// One step under the acknowledgement lock, which a resend request takes too, and only while
// the state is still Advance: a resend request that lands after the sender read Advance
// names the block to send, instead of being moved on by one or overwritten. False when such
// a request came first.
bool UpdateEngine::MoveOnToNextBlock() {
    std::lock_guard lock(ack_mutex_);
    if (ack_state() != AckState::Advance)
        return false;
    block_number_.store(static_cast<std::uint16_t>(block_number_.load() + 1));
    ack_state_.store(static_cast<int>(AckState::SendBlock));
    return true;
}

void UpdateEngine::AwaitAck(std::stop_token stop) {
    std::unique_lock lock(ack_mutex_);
    ack_changed_.wait(lock, stop, [&] { return ack_state() != AckState::AwaitAck; });
}

void UpdateEngine::CountProgress(std::uint32_t n, std::uint32_t imageSize) {
    for (std::uint32_t i = 0; i < n; ++i) {
        if (byte_counter_ < imageSize)
            ++byte_counter_;
        // Below 2^32 for every image the store can hold.
        const auto percent = static_cast<std::uint8_t>(byte_counter_ * 100 / imageSize);
        if (percent != shown_percent_)
            ShowPercent(percent);
    }
}

void UpdateEngine::ShowPercent(std::uint8_t percent) {
    shown_percent_ = percent;
    char text[5];
    auto [end, ec] = std::to_chars(text, text + 3, percent);
    *end++ = '%';
    bridge_.SetPercentText(std::string_view(text, static_cast<std::size_t>(end - text)));
    bridge_.SetProgress(percent);
}

void UpdateEngine::HandleBlockAck(std::span<const std::uint8_t> payload) {
    // Too short to name a block: never act on bytes that are not there.
    if (payload.size() < 4)
        return;
    // Each event goes out before the sender can act on the answer, so that a sink hears of
    // the answer before the end of the transfer that it brings about.
    if (payload[1] == kBlockAccepted) {
        // An acceptance that nothing awaits accepts no block, though it still moves on.
        if (const auto block = BlockInFlight())
            events_.Emit(BlockAccepted{*block});
        SetAckState(AckState::Advance);
    } else {
        const auto block = static_cast<std::uint16_t>(payload[2] << 8 | payload[3]);
        events_.Emit(ResendRequested{block});
        // The number and the state together, so that the sender's step to the next block
        // cannot fall between them.
        SetBlockToSend(block);
    }
    clock_.Pause(std::chrono::milliseconds(10), CurrentStopToken());
}

}  // namespace tellwick
