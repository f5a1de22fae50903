// The update: the phase machine with its sender thread, and the program transfer.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <thread>

#include "core/clock.h"
#include "core/engine_events.h"

namespace tellwick {

class FirmwareImage;
class FrameParser;
class Transmitter;
class WindowBridge;

enum class UpdatePhase : int {
    Reset = 0,
    Connecting = 1,
    Erase = 2,
    EraseDone = 3,
    StartProgram = 4,
    Programming = 5,
    Done = 6,
};

enum class AckState : int { SendBlock = 0, AwaitAck = 1, Advance = 2 };

class UpdateEngine {
public:
    UpdateEngine(WindowBridge& bridge, Transmitter& port, FrameParser& parser,
                 const FirmwareImage& image, const Clock& clock = RealClock());
    ~UpdateEngine();  // stops the sender thread
    UpdateEngine(const UpdateEngine&) = delete;
    UpdateEngine& operator=(const UpdateEngine&) = delete;

    // UI thread.
    void StartUpdate();
    void StopUpdate();
    void OnUpdateTimer();
    // UI or receive thread. Never joins the thread it runs on.
    void StopSenderThread();

    // Receive thread, from the reply dispatch.
    void HandlePhaseReply(std::uint8_t subcode);
    void HandleReadyNotice();
    void HandleDoneNotice();
    void HandleBlockAck(std::span<const std::uint8_t> payload);

    UpdatePhase phase() const { return static_cast<UpdatePhase>(phase_.load()); }
    bool running() const { return running_.load(); }
    bool sender_running() const;

    // Tests only: called on the sender thread when it has read Advance and is about to move
    // on to the next block, so that a test can land a reply exactly there. Set while no
    // sender runs.
    void SetMoveOnProbe(std::function<void()> probe) { move_on_probe_ = std::move(probe); }
    // Where the typed events of the update go (core/engine_events.h); set while no update runs.
    void SetEventSink(EngineEventSink* sink) { events_.SetSink(sink); }

private:
    // Sender thread: update_engine.cpp (the phase loop) and program_transfer.cpp (the header
    // and the blocks).
    void SenderLoop(std::stop_token stop);
    void SendRequest(std::uint8_t command, std::uint8_t payload);
    void AwaitPhaseChange(UpdatePhase from, std::stop_token stop);
    void SendProgramHeader(std::stop_token stop);
    void RunBlockTransfer(std::stop_token stop);
    void AwaitAck(std::stop_token stop);
    bool MoveOnToNextBlock();
    std::optional<std::uint16_t> BlockInFlight();
    void CountProgress(std::uint32_t n, std::uint32_t imageSize);
    void ShowPercent(std::uint8_t percent);
    void SetPhase(UpdatePhase p);
    void SetAckState(AckState s);
    void SetBlockToSend(std::uint16_t block);
    AckState ack_state() const { return static_cast<AckState>(ack_state_.load()); }

    WindowBridge& bridge_;
    Transmitter& port_;
    FrameParser& parser_;
    const FirmwareImage& image_;
    const Clock& clock_;
    EngineEventOutlet events_;

    std::atomic<int> phase_{static_cast<int>(UpdatePhase::Reset)};
    std::mutex phase_mutex_;  // only so that a sender waiting in EraseDone hears the change
    std::condition_variable_any phase_changed_;
    std::atomic<bool> running_{false};
    std::atomic<std::uint32_t> start_count_{0};  // tells a DoneNotice which update it ends
    std::mutex running_mutex_;                   // a Start and a DoneNotice's clear, one at a time
    std::uint16_t blink_counter_ = 0;            // UI thread only; never reset

    // Program transfer. A resend request and the sender's steps write the block number and
    // the acknowledgement state together under ack_mutex_; the sender reads them without it,
    // the state first.
    std::atomic<std::uint16_t> block_number_{0};
    std::uint16_t last_sent_block_ = 0xFFFF;
    std::atomic<int> ack_state_{static_cast<int>(AckState::SendBlock)};
    std::mutex ack_mutex_;
    std::condition_variable_any ack_changed_;
    std::function<void()> move_on_probe_;
    std::uint32_t byte_counter_ = 0;
    std::uint8_t shown_percent_ = 0;
    std::uint8_t block_payload_[2 + 128] = {};  // block number and data, before framing
    std::uint8_t frame_buffer_[2048] = {};

    std::mutex sender_mutex_;  // guards sender_ against Start, Stop and DoneNotice at once
    std::jthread sender_;
    std::atomic<bool> sender_alive_{false};
};

}  // namespace tellwick
