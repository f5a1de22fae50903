// The program transfer: the header that announces the image, the blocks sent one at a time
// with an answer each, the rules by which an answer counts, and the progress shown while the
// blocks go out.
#include <algorithm>
#include <charconv>
#include <utility>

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
constexpr std::chrono::milliseconds kAnswerPause{10};  // after each block answer

}  // namespace

void UpdateEngine::SendProgramHeader(std::stop_token stop) {
    std::uint32_t generation;
    {
        std::lock_guard lock(mutex_);
        generation = state_.generation;
    }
    if (!clock_.Pause(kHeaderPause, stop))
        return;
    {
        // The device may have accepted a header during the pause: none goes out after that.
        std::lock_guard lock(mutex_);
        if (!StillAt(UpdatePhase::StartProgram, generation, stop))
            return;
    }
    const std::uint32_t size = image_.size();
    const std::uint8_t payload[4] = {
        static_cast<std::uint8_t>(size >> 24), static_cast<std::uint8_t>(size >> 16),
        static_cast<std::uint8_t>(size >> 8), static_cast<std::uint8_t>(size)};
    const std::size_t n =
        BuildStandardFrame(command::kProgramHeader, payload, frame_buffer_, /*withCrc=*/true);
    JudgeWrite(port_.Transmit(std::span<const std::uint8_t>(frame_buffer_, n)));
}

void UpdateEngine::RunBlockTransfer(std::stop_token stop) {
    const std::uint32_t size = image_.size();
    const auto count = static_cast<std::uint16_t>(ImageBlockCount());
    byte_counter_ = 0;
    shown_percent_ = 0;
    {
        Lock lock(mutex_);
        state_.block = 0;
        state_.ack = AckState::SendBlock;
        state_.transfer_begun = true;
        state_.block_count = count;
        state_.blocks_accepted = 0;
        state_.accepted.reset();
        state_.accepted_end = 0;
        state_.all_accepted_once = false;
        state_.repeats = 0;
        state_.block_answered_at.reset();
        events_.Emit(TransferStarted{size, count});
    }
    while (const auto k = NextBlockToSend(stop)) SendBlock(*k);
}

// The sender's every step in the transfer, each under the state's lock, so that an answer
// lands either before a step or after it, never inside. The block to send next, or nothing
// once the update is over for the sender.
std::optional<std::uint16_t> UpdateEngine::NextBlockToSend(std::stop_token stop) {
    Lock lock(mutex_);
    for (;;) {
        if (stop.stop_requested() || state_.judged) {
            if (!state_.judged && state_.ack != AckState::AllAccepted)
                events_.Emit(TransferEnded{TransferEnd::Stopped, 0, state_.block_count});
            return std::nullopt;
        }
        if (state_.answer_has_bytes_behind) {
            // The bytes behind the answer may end the update: nothing goes out before they
            // have been examined.
            const auto examined = [&] { return !state_.answer_has_bytes_behind || state_.judged; };
            if (!WaitForChange(
                    lock, stop,
                    std::chrono::steady_clock::now() + clock_.ToRealTime(answer_timeout_),
                    examined) &&
                !stop.stop_requested())
                state_.answer_has_bytes_behind = false;  // a read is never that long
            continue;
        }
        switch (state_.ack) {
            case AckState::SendBlock:
                // Awaited from now on: an answer that arrives during the write stands.
                state_.ack = AckState::AwaitAck;
                block_paced_from_ = std::exchange(state_.block_answered_at, std::nullopt);
                return state_.block;
            case AckState::Advance:
                if (state_.block + 1u < state_.block_count) {
                    ++state_.block;
                    state_.ack = AckState::SendBlock;
                    state_.repeats = 0;
                    break;
                }
                // Not done yet: the device still has its say. It may ask for any block again,
                // and only its DoneNotice ends the update.
                EndTransferAtTheLastBlock(lock);
                break;
            case AckState::AwaitAck: {
                const auto answered = [&] {
                    return state_.ack != AckState::AwaitAck || state_.judged;
                };
                if (WaitForChange(
                        lock, stop,
                        std::chrono::steady_clock::now() + clock_.ToRealTime(answer_timeout_),
                        answered))
                    break;
                if (stop.stop_requested())
                    break;
                // The block was left with the driver, and no answer came: when the line has
                // not even taken it, no answer could, and sending it again would only queue
                // it behind itself.
                if (port_.OutputWaiting()) {
                    const std::chrono::duration<double> waited = clock_.ToRealTime(answer_timeout_);
                    FailForHeldLine(lock, waited.count());
                    if (lock.owns_lock())
                        lock.unlock();
                    port_.DropWaitingOutput();
                    return std::nullopt;
                }
                if (state_.repeats < kMaxBlockRepeats) {
                    ++state_.repeats;
                    state_.block_answered_at.reset();
                    events_.Emit(BlockRepeated{state_.block, state_.repeats});
                    state_.ack = AckState::SendBlock;
                    break;
                }
                if (!Judge(lock))
                    break;
                const UpdateOutcome outcome =
                    Outcome(UpdateFailure::StoppedAnswering, state_.block);
                state_.running = false;
                events_.Emit(
                    TransferEnded{TransferEnd::StoppedAnswering, state_.block, state_.block_count});
                events_.Emit(UpdateEnded{outcome});
                lock.unlock();
                ShowFailure(outcome);
                return std::nullopt;
            }
            case AckState::AllAccepted: {
                const auto moved = [&] {
                    return state_.ack != AckState::AllAccepted || state_.judged;
                };
                if (WaitForChange(
                        lock, stop,
                        std::chrono::steady_clock::now() + clock_.ToRealTime(done_timeout_),
                        moved) ||
                    stop.stop_requested())
                    break;
                FailForWantOfDoneNotice(lock);
                return std::nullopt;
            }
        }
    }
}

void UpdateEngine::EndTransferAtTheLastBlock(const Lock& lock) {
    state_.ack = AckState::AllAccepted;
    state_.step_at = clock_.Now();
    if (state_.blocks_accepted == state_.block_count) {
        events_.Emit(
            TransferEnded{TransferEnd::AllBlocksAccepted, state_.block_count, state_.block_count});
    } else {
        events_.Emit(TransferEnded{TransferEnd::LastBlockAccepted, FirstOwedBlock(lock),
                                   state_.block_count});
    }
}

bool UpdateEngine::LastAcceptanceUnseen(const Lock&) const {
    return state_.running && !state_.judged && state_.ack == AckState::Advance &&
           state_.block + 1u == state_.block_count && state_.blocks_accepted == state_.block_count;
}

void UpdateEngine::FailForWantOfDoneNotice(Lock& lock) {
    if (!Judge(lock))
        return;
    UpdateOutcome outcome = Outcome(UpdateFailure::NoDoneNotice, 0);
    outcome.waited_ms = static_cast<std::uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(done_timeout_).count());
    state_.running = false;
    events_.Emit(UpdateEnded{outcome});
    lock.unlock();
    ShowFailure(outcome);
}

void UpdateEngine::SendBlock(std::uint16_t k) {
    const std::uint32_t size = image_.size();
    const std::uint32_t offset = std::uint32_t{k} * kBlockSize;
    const std::uint32_t n = std::min<std::uint32_t>(kBlockSize, size - offset);
    block_payload_[0] = static_cast<std::uint8_t>(k >> 8);
    block_payload_[1] = static_cast<std::uint8_t>(k & 0xFF);
    std::copy_n(image_.bytes().begin() + offset, n, block_payload_ + 2);
    const std::size_t length = BuildStandardFrame(
        command::kProgramBlock, std::span(block_payload_, n + 2), frame_buffer_, /*withCrc=*/true);
    // A block sent again was counted when it first went out.
    if (k != last_sent_block_)
        CountProgress(n, size);
    last_sent_block_ = k;
    if (send_probe_)
        send_probe_(k);
    // The block's answer shows that it has left the line: the sender does not wait for that.
    JudgeWrite(port_.TransmitAnswered(std::span<const std::uint8_t>(frame_buffer_, length),
                                      block_paced_from_));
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

void UpdateEngine::AcceptBlockInFlight(const Lock&) {
    if (state_.block < state_.block_count && !state_.accepted.test(state_.block)) {
        state_.accepted.set(state_.block);
        ++state_.blocks_accepted;
        state_.accepted_end = std::max<std::uint32_t>(state_.accepted_end, state_.block + 1u);
        if (state_.blocks_accepted == state_.block_count)
            state_.all_accepted_once = true;
    }
    state_.step_at = clock_.Now();
    state_.block_answered_at = state_.step_at;
    events_.Emit(BlockAccepted{state_.block, state_.blocks_accepted});
}

// The transfer goes on in order from `block`: whatever the device accepted of it and after it
// must be accepted again before its DoneNotice counts.
void UpdateEngine::TakeBackFrom(const Lock&, std::uint16_t block) {
    for (std::uint32_t k = block; k < state_.accepted_end; ++k) {
        if (state_.accepted.test(k)) {
            state_.accepted.reset(k);
            --state_.blocks_accepted;
        }
    }
    state_.accepted_end = std::min<std::uint32_t>(state_.accepted_end, block);
}

std::uint16_t UpdateEngine::FirstOwedBlock(const Lock&) const {
    std::uint16_t k = 0;
    while (k < state_.block_count && state_.accepted.test(k)) ++k;
    return k;
}

// True when an acceptance names the block just before the one in flight, which was accepted
// already: a late repeat of that answer.
bool UpdateEngine::RepeatsEarlierAcceptance(const Lock&, std::uint16_t named) const {
    return state_.block > 0 && named == state_.block - 1u;
}

// An acceptance counts only while a block is awaited; a resend request names the block to send
// next, or fails the update when the image has no such block.
void UpdateEngine::HandleBlockAck(std::span<const std::uint8_t> payload) {
    // Too short to name a block: never act on bytes that are not there.
    if (payload.size() < 4)
        return;
    Lock lock(mutex_);
    // Only a transfer under way awaits block answers.
    if (!state_.running || state_.phase != UpdatePhase::Programming || !state_.transfer_begun) {
        OutOfTurn(lock, command::kStatusReply, subcode::kBlockAck);
        return;
    }
    // Each event goes out before the sender can act on the answer, so that a sink hears of
    // the answer before the end of the transfer that it brings about.
    const auto named = static_cast<std::uint16_t>(payload[2] << 8 | payload[3]);
    // Bytes read behind this answer are examined before the sender acts on it: they may end
    // the update, and no block may follow the device's DoneNotice.
    const bool bytesBehind = BytesReadBehindThisReply();
    bool accepted = false;
    if (payload[1] == kBlockAccepted) {
        // One that comes when none is awaited, or that names the block before the one in
        // flight, is a repeat of an earlier answer or a lie: it must not move the transfer past
        // a block not yet sent. Any other number counts: the device's acceptance need not
        // name a block at all, and one that always names 0 costs a single repeat of block 1.
        if (state_.ack == AckState::AwaitAck && !RepeatsEarlierAcceptance(lock, named)) {
            AcceptBlockInFlight(lock);
            state_.ack = AckState::Advance;
            state_.repeats = 0;
            state_.answer_has_bytes_behind = bytesBehind;
            accepted = true;
        } else {
            events_.Emit(StrayAcceptance{++state_.stray_acceptances});
        }
    } else {
        const std::uint16_t block = named;
        events_.Emit(ResendRequested{block});
        if (block >= ImageBlockCount()) {
            if (Judge(lock)) {
                const UpdateOutcome outcome = Outcome(UpdateFailure::ResendOutOfRange, block);
                state_.running = false;
                events_.Emit(TransferEnded{TransferEnd::ResendOutOfRange, block,
                                           static_cast<std::uint16_t>(ImageBlockCount())});
                events_.Emit(UpdateEnded{outcome});
                lock.unlock();
                StopSenderThread();
                ShowFailure(outcome);
                return;
            }
        } else {
            // A device that missed nothing answers a block sent again, whose acceptance was
            // lost, by asking for the next one: it holds the block in flight.
            if (state_.ack == AckState::AwaitAck && block == state_.block + 1u)
                AcceptBlockInFlight(lock);
            TakeBackFrom(lock, block);
            state_.block = block;
            state_.ack = AckState::SendBlock;
            state_.repeats = 0;
            state_.block_answered_at = clock_.Now();
            state_.answer_has_bytes_behind = bytesBehind;
            if (!bytesBehind)
                WakeSenderAfterThePause();
        }
    }
    if (state_.answer_has_bytes_behind)
        wake_at_read_end_ = true;
    lock.unlock();
    // Told after the lock is given back, so that the woken sender does not wait for it.
    if (accepted && !bytesBehind)
        WakeSenderAfterThePause();
    PauseClosingReply(clock_, kAnswerPause);
}

void UpdateEngine::HandleReadExamined() {
    if (!std::exchange(wake_at_read_end_, false))
        return;
    {
        Lock lock(mutex_);
        state_.answer_has_bytes_behind = false;
    }
    // The answer's closing pause was slept before the bytes behind it were examined, and the
    // write paces itself from the answer: the sender may go at once.
    changed_.Notify();
}

void UpdateEngine::WakeSenderAfterThePause() {
    const auto pause_over = std::chrono::steady_clock::now() + clock_.ToRealTime(kFramePause);
    // Woken then, the sender writes a block and waits for its answer until a deadline no
    // sooner than this one; named now, the timer set here serves that wait too.
    changed_.NotifyAt(pause_over, pause_over + clock_.ToRealTime(answer_timeout_));
}

}  // namespace tellwick
