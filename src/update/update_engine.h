// The update: the phase machine with its sender thread, and the program transfer.
#pragma once

#include <bitset>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <thread>

#include "core/clock.h"
#include "core/engine_events.h"
#include "core/transmitter.h"
#include "core/wait_point.h"
#include "protocol/commands.h"

namespace tellwick {

class FirmwareImage;
class FrameParser;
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

// SendBlock: the block number is to go out. AwaitAck: it is on the line and awaited.
// Advance: it was accepted; the sender moves on. AllAccepted: the last block was accepted, and
// every block unless the device asked to go on past some; the sender serves resend requests and
// waits for the DoneNotice until the update ends.
enum class AckState : int { SendBlock = 0, AwaitAck = 1, Advance = 2, AllAccepted = 3 };

// What a running update waits for from the device: the words of a wait that goes on too long.
enum class UpdateWait {
    None,          // nothing: no update runs, or the engine itself takes the next step
    ResetAnswer,   // Reset
    TargetAnswer,  // Connecting
    EraseAnswer,   // Erase
    ReadyNotice,   // EraseDone: the end of the device's erase
    HeaderAnswer,  // StartProgram
    BlockAnswer,   // Programming, a block on the line
    DoneNotice,    // the last block accepted: the device's confirmation
};

// "Reset", "EraseDone", ...
const char* PhaseName(UpdatePhase phase);
// "the answer to the erase request", "the device's ReadyNotice", ...
const char* AwaitedText(UpdateWait wait);

// Shown between the last block's acceptance and the device's DoneNotice.
inline constexpr const char* kAwaitingConfirmationText = "Waiting for the device to confirm";

class UpdateEngine {
public:
    // How long the sender waits for the answer to a block before it sends the block again,
    // and how often it does so before it gives the device up.
    static constexpr std::chrono::milliseconds kBlockAnswerTimeout{1000};
    static constexpr int kMaxBlockRepeats = 5;
    // How long the device has, after its acceptance of the last block, to confirm the update
    // with its DoneNotice: a slow device writes its last pages and checks the image first.
    static constexpr std::chrono::seconds kDoneNoticeTimeout{30};

    UpdateEngine(WindowBridge& bridge, Transmitter& port, FrameParser& parser,
                 const FirmwareImage& image, const Clock& clock = RealClock());
    ~UpdateEngine();  // stops the sender thread
    UpdateEngine(const UpdateEngine&) = delete;
    UpdateEngine& operator=(const UpdateEngine&) = delete;

    // UI thread.
    void StartUpdate();
    void StopUpdate();
    // Shows the phase, or `instead` when it is not empty (a notice over the phase): one text
    // a tick, so that a front end that keeps every text never alternates between the two.
    void OnUpdateTimer(std::string_view instead = {});
    // Any thread. On the window's or the receive thread, returns once the sender has ended;
    // on the sender itself, only asks it to end.
    void StopSenderThread();

    // Receive thread, from the reply dispatch.
    void HandlePhaseReply(std::uint8_t subcode);
    void HandleReadyNotice();
    void HandleDoneNotice();
    void HandleBlockAck(std::span<const std::uint8_t> payload);
    // The read that held a block's answer has been examined to its end.
    void HandleReadExamined();

    UpdatePhase phase() const;
    bool running() const;
    bool sender_running() const;
    // What the running update waits for, and since when (the clock's time of its last step).
    struct Waiting {
        UpdateWait what = UpdateWait::None;
        Clock::TimePoint since{};
    };
    Waiting waiting() const;
    // "it stood at EraseDone, waiting for the device's ReadyNotice": where a running update
    // stands, for a reason that names it.
    std::string StandingText() const;

    // Tests only, set while no sender runs. The probe is called on the sender thread each
    // time it has taken a block to send, before the block goes out, so that a test can land a
    // reply exactly there.
    void SetSendProbe(std::function<void(std::uint16_t block)> probe) {
        send_probe_ = std::move(probe);
    }
    void SetBlockAnswerTimeout(Clock::Duration timeout) { answer_timeout_ = timeout; }
    void SetDoneNoticeTimeout(Clock::Duration timeout) { done_timeout_ = timeout; }
    // Where the typed events of the update go (core/engine_events.h); set while no update runs.
    void SetEventSink(EngineEventSink* sink) { events_.SetSink(sink); }

private:
    static constexpr std::size_t kMaxBlocks = BlockCount(kImageCapacity);

    // The update's whole shared state, under mutex_; changed_ tells every waiter of a change.
    struct State {
        UpdatePhase phase = UpdatePhase::Reset;
        bool running = false;
        std::uint32_t generation = 0;  // counts Starts: tells a late reply which update it meets
        bool judged = false;           // this update's outcome is decided
        bool sender_alive = false;
        Clock::TimePoint step_at{};  // the update's last step forward
        // Facts that the receive thread records and the sender acts on after its pause.
        std::optional<Clock::TimePoint> target_answered;  // StatusReply 0x22 in Connecting
        std::optional<Clock::TimePoint> ready_noticed;    // ReadyNotice in EraseDone
        // The program transfer.
        AckState ack = AckState::SendBlock;
        std::uint16_t block = 0;  // to send, or in flight
        bool transfer_begun = false;
        std::uint16_t block_count = 0;
        std::uint32_t blocks_accepted = 0;
        std::bitset<kMaxBlocks> accepted;  // fixed: no allocation per block or per image
        std::uint32_t accepted_end = 0;    // no block from here on is accepted
        bool all_accepted_once = false;    // every block was accepted at one time
        std::uint32_t stray_acceptances = 0;
        int repeats = 0;  // of the block in flight, for want of an answer
        // When the device answered the block before the one to send (its acceptance, or its
        // request for another): the pause before the next block counts from then.
        std::optional<Clock::TimePoint> block_answered_at;
        // A block's answer came with bytes read behind it, not yet examined: the sender waits
        // for them, as they may end the update (a DoneNotice right behind an acceptance).
        bool answer_has_bytes_behind = false;
    };
    using Lock = std::unique_lock<std::mutex>;

    // Sender thread: update_engine.cpp (the phase loop) and program_transfer.cpp (the header
    // and the blocks).
    void SenderLoop(std::stop_token stop);
    void SendRequest(std::uint8_t command, std::uint8_t payload);
    void SendRequestFrame(std::uint8_t command, std::span<const std::uint8_t> payload);
    // Connecting: Erase once the pause after the target's answer has passed.
    void EnterEraseWhenDue();
    // EraseDone: waits for the ReadyNotice, then answers it after its pause.
    void AnswerReadyNotice(std::stop_token stop);
    // The phase is still `phase` of the update that began as `generation`, not stopped.
    bool StillAt(UpdatePhase phase, std::uint32_t generation, std::stop_token stop) const;
    // Any thread of the update, after each of its writes: a write that the line held fails
    // the update (judged here, once).
    void JudgeWrite(const WriteResult& result);
    // The line took no data of a frame for `waited_s` seconds: the update fails (judged here,
    // once).
    void FailForHeldLine(Lock& lock, double waited_s);
    void SendProgramHeader(std::stop_token stop);
    void RunBlockTransfer(std::stop_token stop);
    std::optional<std::uint16_t> NextBlockToSend(std::stop_token stop);
    void SendBlock(std::uint16_t k);
    void CountProgress(std::uint32_t n, std::uint32_t imageSize);
    void ShowPercent(std::uint8_t percent);

    // Under the lock.
    void SetPhase(const Lock& lock, UpdatePhase p);
    // A reply that the current phase does not await: it changes nothing and is named.
    void OutOfTurn(const Lock& lock, std::uint8_t command, std::uint8_t subcode);
    // A resend request for `block`: it and every block after it are owed again.
    void TakeBackFrom(const Lock& lock, std::uint16_t block);
    std::uint16_t FirstOwedBlock(const Lock& lock) const;
    // The sender's wait for the DoneNotice ran out.
    void FailForWantOfDoneNotice(Lock& lock);
    // The last block is accepted: the transfer ends, and the DoneNotice is awaited.
    void EndTransferAtTheLastBlock(const Lock& lock);
    // The last block's acceptance has come and the sender has not yet acted on it.
    bool LastAcceptanceUnseen(const Lock& lock) const;
    std::uint32_t ImageBlockCount() const;
    UpdateOutcome Outcome(UpdateFailure failure, std::uint16_t block) const;
    // Claims the running update's outcome; false when none runs or it is decided already.
    bool Judge(const Lock& lock);
    void AcceptBlockInFlight(const Lock& lock);
    // A block's answer: the sender wakes when the pause before the next block is over (at once
    // where the system cannot time that wake-up); the write's own pause then has nothing left.
    void WakeSenderAfterThePause();
    bool RepeatsEarlierAcceptance(const Lock& lock, std::uint16_t named) const;

    // Sender thread: waits, the lock given up meanwhile, until `done` holds, the sender is
    // asked to stop or `deadline` passes; what `done` says at the end. A change is told
    // through changed_, and the sender's stop notifies it as well.
    template <class Done>
    bool WaitForChange(Lock& lock, const std::stop_token& stop, WaitPoint::Deadline deadline,
                       Done done) {
        for (;;) {
            if (done())
                return true;
            if (stop.stop_requested() || std::chrono::steady_clock::now() >= deadline)
                return false;
            const auto ticket = changed_.Ticket();
            lock.unlock();
            changed_.WaitUntil(ticket, deadline);
            lock.lock();
        }
    }

    // After Judge, without the lock: the failure on the window, as after Stop.
    void ShowFailure(const UpdateOutcome& outcome);
    // Window thread, after the "Done" box of the update `generation` and its linger: the
    // update ends and the display goes back to 0.
    void EndAfterDone(std::uint32_t generation);

    WindowBridge& bridge_;
    Transmitter& port_;
    FrameParser& parser_;
    const FirmwareImage& image_;
    const Clock& clock_;
    EngineEventOutlet events_;
    Clock::Duration answer_timeout_ = kBlockAnswerTimeout;
    Clock::Duration done_timeout_ = kDoneNoticeTimeout;

    mutable std::mutex mutex_;
    // The sender is its one sleeper; a block's answer wakes it when the pause after the answer
    // is over, not at once and then again for the pause.
    WaitPoint changed_{WaitPoint::WakeUps::Timed};
    State state_;

    std::uint16_t blink_counter_ = 0;  // UI thread only; never reset
    // Receive thread only: the sender is to be woken once the read has been examined.
    bool wake_at_read_end_ = false;

    // Sender thread only while it runs; reset by StartUpdate before it starts one.
    std::uint16_t last_sent_block_ = 0xFFFF;
    std::optional<Clock::TimePoint> block_paced_from_;  // of the block about to be sent
    std::uint32_t byte_counter_ = 0;
    std::uint8_t shown_percent_ = 0;
    std::uint8_t block_payload_[2 + 128] = {};  // block number and data, before framing
    std::uint8_t frame_buffer_[2048] = {};
    std::function<void(std::uint16_t)> send_probe_;

    // The thread handle has a lock of its own: a join must not hold the state's lock, which
    // the ending sender may still need. The sender itself never takes it, since the thread
    // that holds it may be waiting for the sender to end; it asks itself to end through
    // sender_stop_, which is made before the thread starts and is safe from any thread.
    std::mutex sender_mutex_;
    std::stop_source sender_stop_;
    std::jthread sender_;
};

}  // namespace tellwick
