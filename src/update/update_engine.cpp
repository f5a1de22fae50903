// The phase machine of an update: Start, Stop, the update timer, the sender thread's loop and
// the replies that move the phase on or end the update.
#include "update/update_engine.h"

#include "core/transmitter.h"
#include "core/window_bridge.h"
#include "core/worker_stop.h"
#include "protocol/commands.h"
#include "protocol/frame.h"
#include "protocol/frame_parser.h"
#include "update/firmware_image.h"

namespace tellwick {
namespace {

using std::chrono::milliseconds;

constexpr milliseconds kRequestPause{5};        // after ResetRequest and SelectTarget
constexpr milliseconds kErasePause{20};         // after EraseRequest
constexpr milliseconds kEraseStartDelay{1000};  // from StatusReply 0x22 to Erase
constexpr milliseconds kReadyAnswerDelay{500};  // from ReadyNotice to EraseDoneAck
constexpr milliseconds kDoneLinger{1000};       // from the "Done" box to the empty display
constexpr int kFastTimerMs = 10;
constexpr int kBlinkTimerMs = 500;

// On a sender thread, the engine whose sender it is.
thread_local const UpdateEngine* t_sender_of = nullptr;

std::uint8_t TargetByte(int targetIndex) {
    switch (targetIndex) {
        case 0:
            return kTargetMainBoard;
        case 1:
            return kTargetPanel;
        default:  // "SPI Flash", or nothing selected
            return kTargetSpiFlash;
    }
}

}  // namespace

const char* PhaseName(UpdatePhase phase) {
    switch (phase) {
        case UpdatePhase::Reset:
            return "Reset";
        case UpdatePhase::Connecting:
            return "Connecting";
        case UpdatePhase::Erase:
            return "Erase";
        case UpdatePhase::EraseDone:
            return "EraseDone";
        case UpdatePhase::StartProgram:
            return "StartProgram";
        case UpdatePhase::Programming:
            return "Programming";
        case UpdatePhase::Done:
            return "Done";
    }
    return "unknown";
}

const char* AwaitedText(UpdateWait wait) {
    switch (wait) {
        case UpdateWait::None:
            return "nothing";
        case UpdateWait::ResetAnswer:
            return "the answer to the reset request";
        case UpdateWait::TargetAnswer:
            return "the answer to the target selection";
        case UpdateWait::EraseAnswer:
            return "the answer to the erase request";
        case UpdateWait::ReadyNotice:
            return "the device's ReadyNotice (the end of its erase)";
        case UpdateWait::HeaderAnswer:
            return "the answer to the program header";
        case UpdateWait::BlockAnswer:
            return "the answer to the block";
        case UpdateWait::DoneNotice:
            return "the device's DoneNotice";
    }
    return "nothing";
}

UpdateEngine::UpdateEngine(WindowBridge& bridge, Transmitter& port, FrameParser& parser,
                           const FirmwareImage& image, const Clock& clock)
    : bridge_(bridge), port_(port), parser_(parser), image_(image), clock_(clock) {}

UpdateEngine::~UpdateEngine() {
    StopSenderThread();
}

UpdatePhase UpdateEngine::phase() const {
    std::lock_guard lock(mutex_);
    return state_.phase;
}

bool UpdateEngine::running() const {
    std::lock_guard lock(mutex_);
    return state_.running;
}

bool UpdateEngine::sender_running() const {
    std::lock_guard lock(mutex_);
    return state_.sender_alive;
}

UpdateEngine::Waiting UpdateEngine::waiting() const {
    std::lock_guard lock(mutex_);
    if (!state_.running)
        return {};
    const auto what = [&] {
        switch (state_.phase) {
            case UpdatePhase::Reset:
                return UpdateWait::ResetAnswer;
            case UpdatePhase::Connecting:
                return state_.target_answered ? UpdateWait::None : UpdateWait::TargetAnswer;
            case UpdatePhase::Erase:
                return UpdateWait::EraseAnswer;
            case UpdatePhase::EraseDone:
                return state_.ready_noticed ? UpdateWait::None : UpdateWait::ReadyNotice;
            case UpdatePhase::StartProgram:
                return UpdateWait::HeaderAnswer;
            case UpdatePhase::Programming:
                return state_.ack == AckState::AllAccepted ? UpdateWait::DoneNotice
                                                           : UpdateWait::BlockAnswer;
            case UpdatePhase::Done:
                break;
        }
        return UpdateWait::None;
    }();
    return {what, state_.step_at};
}

std::string UpdateEngine::StandingText() const {
    const Waiting wait = waiting();
    std::lock_guard lock(mutex_);
    if (state_.ack == AckState::AllAccepted) {
        if (state_.blocks_accepted == state_.block_count)
            return "every block was accepted; the device never sent its DoneNotice";
        return std::to_string(state_.blocks_accepted) + " of " +
               std::to_string(state_.block_count) +
               " blocks were accepted; the device never sent its DoneNotice";
    }
    std::string text = "it stood at ";
    if (state_.transfer_begun && state_.phase == UpdatePhase::Programming) {
        text +=
            "block " + std::to_string(state_.block) + " of " + std::to_string(state_.block_count);
    } else {
        text += PhaseName(state_.phase);
    }
    if (wait.what != UpdateWait::None)
        text += std::string(", waiting for ") + AwaitedText(wait.what);
    return text;
}

void UpdateEngine::SetPhase(const Lock&, UpdatePhase p) {
    state_.phase = p;
    state_.step_at = clock_.Now();
    changed_.Notify();
    events_.Emit(PhaseEntered{static_cast<int>(p)});
}

void UpdateEngine::OutOfTurn(const Lock&, std::uint8_t command, std::uint8_t subcode) {
    events_.Emit(ReplyOutOfTurn{command, subcode, static_cast<int>(state_.phase), state_.running});
}

std::uint32_t UpdateEngine::ImageBlockCount() const {
    return BlockCount(image_.size());
}

UpdateOutcome UpdateEngine::Outcome(UpdateFailure failure, std::uint16_t block) const {
    return UpdateOutcome{failure, state_.blocks_accepted,
                         state_.transfer_begun ? state_.block_count : ImageBlockCount(), block};
}

bool UpdateEngine::Judge(const Lock&) {
    if (!state_.running || state_.judged)
        return false;
    state_.judged = true;
    changed_.Notify();
    return true;
}

void UpdateEngine::StartUpdate() {
    if (image_.size() == 0) {
        bridge_.ShowMessage("Please choose program file", MessageIcon::WarningIcon);
        return;
    }
    // The controls never offer Start while a sender runs; should one still run, it ends here
    // so that two never share the port or the transfer fields.
    StopSenderThread();
    last_sent_block_ = 0xFFFF;
    // An update that has not yet ended for the window still shows its figure: the "100%" of
    // one whose "Done" box is up. Every other end has put the display back to 0.
    bool earlier_still_shown = false;
    {
        Lock lock(mutex_);
        earlier_still_shown = state_.running;
        ++state_.generation;
        state_.running = true;
        state_.judged = false;
        state_.block = 0;
        state_.ack = AckState::SendBlock;
        state_.transfer_begun = false;
        state_.answer_has_bytes_behind = false;
        state_.blocks_accepted = 0;
        state_.stray_acceptances = 0;
        state_.all_accepted_once = false;
        state_.target_answered.reset();
        state_.ready_noticed.reset();
        state_.sender_alive = true;
        SetPhase(lock, UpdatePhase::Reset);
    }
    bridge_.ApplyControls(ControlEvent::UpdateStarted);
    bridge_.StartUpdateTimer(kFastTimerMs);
    bridge_.SetStatusText("Reset");
    if (earlier_still_shown) {
        // This update has sent nothing yet.
        bridge_.SetProgress(0);
        bridge_.SetPercentText("0%");
    }

    std::lock_guard lock(sender_mutex_);
    sender_stop_ = std::stop_source();
    sender_ = std::jthread([this, stop = sender_stop_.get_token()] {
        t_sender_of = this;
        ScopedStopToken scope(stop);
        // One for the sender's life: its stop ends a wait for a change at once.
        std::stop_callback wake(stop, [this] { changed_.Notify(); });
        SenderLoop(stop);
        std::lock_guard state_lock(mutex_);
        state_.sender_alive = false;
    });
}

void UpdateEngine::StopUpdate() {
    {
        Lock lock(mutex_);
        if (!state_.running)
            return;
        // Ends every reply pause of this update at once.
        state_.running = false;
        changed_.Notify();
    }
    bridge_.SetStatusText("Stop");
    parser_.Resync();
    bridge_.StopUpdateTimer();
    // The sender ends before the display is reset, so that no percentage it was showing
    // can land after the "0%".
    StopSenderThread();
    bridge_.SetProgress(0);
    bridge_.SetPercentText("0%");
    bridge_.ApplyControls(ControlEvent::UpdateStopped);
}

void UpdateEngine::StopSenderThread() {
    // A sender can only ask to end itself; it ends when it next looks at its token.
    if (t_sender_of == this) {
        sender_stop_.request_stop();
        return;
    }
    std::lock_guard lock(sender_mutex_);
    if (!sender_.joinable())
        return;
    sender_stop_.request_stop();  // wakes every pause and wait of the sender at once
    sender_.join();
}

void UpdateEngine::OnUpdateTimer(std::string_view instead) {
    UpdatePhase phase;
    {
        std::lock_guard lock(mutex_);
        if (!state_.running)
            return;
        phase = state_.phase;
    }
    const auto show = [&](std::string_view text) {
        bridge_.SetStatusText(instead.empty() ? text : instead);
    };
    switch (phase) {
        case UpdatePhase::Reset:
            show("Reset");
            return;
        case UpdatePhase::Connecting:
            show("Connecting");
            return;
        case UpdatePhase::Erase:
            show("Erase");
            return;
        case UpdatePhase::EraseDone:
            show("Erase done");
            return;
        case UpdatePhase::StartProgram:
            show("Start to program");
            return;
        case UpdatePhase::Programming:
            bridge_.StartUpdateTimer(kBlinkTimerMs);
            if (waiting().what == UpdateWait::DoneNotice) {
                show(kAwaitingConfirmationText);
                return;
            }
            if (++blink_counter_ >= 2)
                blink_counter_ = 0;
            show(blink_counter_ == 0 ? "programing" : "");
            return;
        case UpdatePhase::Done:
            show("Done");
            bridge_.StopUpdateTimer();
            return;
    }
}

void UpdateEngine::SenderLoop(std::stop_token stop) {
    while (!stop.stop_requested()) {
        const UpdatePhase phase = this->phase();
        switch (phase) {
            case UpdatePhase::Reset:
                SendRequest(command::kResetRequest, kResetPayload);
                clock_.Pause(kRequestPause, stop);
                break;
            case UpdatePhase::Connecting:
                // Read at every pass: the request names the target selected now.
                SendRequest(command::kSelectTarget, TargetByte(bridge_.GetTargetIndex()));
                clock_.Pause(kRequestPause, stop);
                EnterEraseWhenDue();
                break;
            case UpdatePhase::Erase:
                SendRequest(command::kEraseRequest, kErasePayload);
                clock_.Pause(kErasePause, stop);
                break;
            case UpdatePhase::StartProgram:
                SendProgramHeader(stop);
                break;
            case UpdatePhase::Programming:
                // Returns only once the update is over for the sender.
                RunBlockTransfer(stop);
                return;
            case UpdatePhase::Done:
                return;
            case UpdatePhase::EraseDone:
                // Nothing to send until the device is ready.
                AnswerReadyNotice(stop);
                break;
        }
    }
}

void UpdateEngine::SendRequestFrame(std::uint8_t command, std::span<const std::uint8_t> payload) {
    const std::size_t n = BuildStandardFrame(command, payload, frame_buffer_);
    JudgeWrite(port_.Transmit(std::span<const std::uint8_t>(frame_buffer_, n)));
}

void UpdateEngine::JudgeWrite(const WriteResult& result) {
    if (result.end != WriteEnd::Held)
        return;
    Lock lock(mutex_);
    FailForHeldLine(lock, result.waited.count());
}

void UpdateEngine::FailForHeldLine(Lock& lock, double waited_s) {
    if (!Judge(lock))
        return;
    UpdateOutcome outcome = Outcome(UpdateFailure::LineHeld, state_.block);
    outcome.port = port_.PortName();
    outcome.waited_s = waited_s;
    state_.running = false;
    events_.Emit(UpdateEnded{outcome});
    lock.unlock();
    // From the sender itself this only asks it to end; it does at its next look.
    StopSenderThread();
    ShowFailure(outcome);
}

void UpdateEngine::SendRequest(std::uint8_t command, std::uint8_t payload) {
    SendRequestFrame(command, std::span(&payload, 1));
}

bool UpdateEngine::StillAt(UpdatePhase phase, std::uint32_t generation,
                           std::stop_token stop) const {
    return !stop.stop_requested() && state_.running && state_.generation == generation &&
           state_.phase == phase;
}

void UpdateEngine::EnterEraseWhenDue() {
    Lock lock(mutex_);
    if (state_.phase == UpdatePhase::Connecting && state_.target_answered &&
        clock_.Now() - *state_.target_answered >= kEraseStartDelay)
        SetPhase(lock, UpdatePhase::Erase);
}

void UpdateEngine::AnswerReadyNotice(std::stop_token stop) {
    Lock lock(mutex_);
    const std::uint32_t generation = state_.generation;
    // Until the notice comes or the phase moves on; a sender whose update is over waits here
    // for its end.
    WaitForChange(lock, stop, WaitPoint::Deadline::max(), [&] {
        return (state_.ready_noticed && state_.running) || state_.phase != UpdatePhase::EraseDone;
    });
    if (!StillAt(UpdatePhase::EraseDone, generation, stop))
        return;
    const Clock::Duration left = *state_.ready_noticed + kReadyAnswerDelay - clock_.Now();
    lock.unlock();
    if (left > Clock::Duration::zero() && !clock_.Pause(left, stop))
        return;
    lock.lock();
    // Stop during the pause: the notice belongs to an update that is over, and goes unanswered.
    if (!StillAt(UpdatePhase::EraseDone, generation, stop))
        return;
    lock.unlock();
    SendRequestFrame(command::kEraseDoneAck, kEraseDoneAckPayload);
    lock.lock();
    if (StillAt(UpdatePhase::EraseDone, generation, stop))
        SetPhase(lock, UpdatePhase::StartProgram);
}

// Each reply moves the update one step on, and only from the phase that awaits it: a late
// answer to a request already answered, or one that comes when no update runs, is named and
// otherwise dropped. The pauses that follow some of the replies are the sender's.
void UpdateEngine::HandlePhaseReply(std::uint8_t subcode) {
    Lock lock(mutex_);
    const auto inTurn = [&](UpdatePhase awaiting) {
        return state_.running && state_.phase == awaiting;
    };
    switch (subcode) {
        case subcode::kReset:
            if (!inTurn(UpdatePhase::Reset))
                break;
            SetPhase(lock, UpdatePhase::Connecting);
            return;
        case subcode::kSelectTarget:
            if (!inTurn(UpdatePhase::Connecting) || state_.target_answered)
                break;
            state_.target_answered = clock_.Now();
            state_.step_at = *state_.target_answered;
            changed_.Notify();
            return;
        case subcode::kErase:
            if (!inTurn(UpdatePhase::Erase))
                break;
            SetPhase(lock, UpdatePhase::EraseDone);
            return;
        case subcode::kProgramHeader:
            if (!inTurn(UpdatePhase::StartProgram))
                break;
            SetPhase(lock, UpdatePhase::Programming);
            return;
        default:
            return;
    }
    OutOfTurn(lock, command::kStatusReply, subcode);
}

void UpdateEngine::HandleReadyNotice() {
    Lock lock(mutex_);
    if (!state_.running || state_.phase != UpdatePhase::EraseDone || state_.ready_noticed) {
        OutOfTurn(lock, command::kReadyNotice, 0);
        return;
    }
    state_.ready_noticed = clock_.Now();
    state_.step_at = *state_.ready_noticed;
    changed_.Notify();
}

void UpdateEngine::HandleDoneNotice() {
    Lock lock(mutex_);
    // The last block's acceptance came just before, and the sender has not looked since (it
    // may still be on its way back from the write, or asleep until the pause is over): the
    // transfer's end is told here, as it came first.
    if (LastAcceptanceUnseen(lock))
        EndTransferAtTheLastBlock(lock);
    events_.Emit(DoneNoticeReceived{});
    // A DoneNotice that ends no running update, such as a second one, shows nothing.
    if (!Judge(lock)) {
        OutOfTurn(lock, command::kDoneNotice, 0);
        return;
    }
    // Every block accepted since the last resend request took any back: nothing is owed.
    const bool allAccepted = state_.transfer_begun && state_.blocks_accepted == state_.block_count;
    if (!allAccepted) {
        // Every block was accepted once, and a go-back made some owed again: the device
        // still asked for the first of them.
        const UpdateOutcome outcome =
            state_.all_accepted_once ? Outcome(UpdateFailure::DoneWhileAsking, FirstOwedBlock(lock))
                                     : Outcome(UpdateFailure::DoneEarly, state_.block);
        state_.running = false;
        events_.Emit(UpdateEnded{outcome});
        lock.unlock();
        StopSenderThread();
        ShowFailure(outcome);
        return;
    }
    const std::uint32_t generation = state_.generation;
    events_.Emit(UpdateEnded{Outcome(UpdateFailure::None, 0)});
    SetPhase(lock, UpdatePhase::Done);
    lock.unlock();
    // The sender ends before the "100%", as in StopUpdate: one still counting could otherwise
    // put a lower percentage after it.
    StopSenderThread();
    bridge_.SetPercentText("100%");
    bridge_.ApplyControls(ControlEvent::UpdateDone);
    // The box joins the window's queue and this thread reads on. A second after the person
    // has dismissed it, on the window's timer, the update ends for the window.
    bridge_.ShowMessage("Done", MessageIcon::WarningIcon, {},
                        AfterBox{kDoneLinger, [this, generation] { EndAfterDone(generation); }});
}

void UpdateEngine::EndAfterDone(std::uint32_t generation) {
    {
        Lock lock(mutex_);
        // An update started while the box was up is not this one: it keeps its flag and its
        // display.
        if (state_.generation != generation)
            return;
        state_.running = false;
        changed_.Notify();
    }
    bridge_.SetProgress(0);
    bridge_.SetPercentText("0%");
}

void UpdateEngine::ShowFailure(const UpdateOutcome& outcome) {
    // As after Stop: the phase texts end, the display goes back to 0 and Start is offered.
    bridge_.StopUpdateTimer();
    bridge_.SetStatusText(UpdateFailureText(outcome));
    bridge_.SetProgress(0);
    bridge_.SetPercentText("0%");
    bridge_.ApplyControls(ControlEvent::UpdateStopped);
    bridge_.ShowMessage(UpdateFailureReason(outcome), MessageIcon::WarningIcon);
}

}  // namespace tellwick
