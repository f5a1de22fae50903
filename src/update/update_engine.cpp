// The phase machine of an update: Start, Stop, the update timer, the sender thread's loop and
// the replies that move the phase on.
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

UpdateEngine::UpdateEngine(WindowBridge& bridge, Transmitter& port, FrameParser& parser,
                           const FirmwareImage& image, const Clock& clock)
    : bridge_(bridge), port_(port), parser_(parser), image_(image), clock_(clock) {}

UpdateEngine::~UpdateEngine() {
    StopSenderThread();
}

bool UpdateEngine::sender_running() const {
    return sender_alive_.load();
}

void UpdateEngine::SetPhase(UpdatePhase p) {
    {
        std::lock_guard lock(phase_mutex_);
        phase_.store(static_cast<int>(p));
    }
    phase_changed_.notify_all();
}

void UpdateEngine::StartUpdate() {
    if (image_.size() == 0) {
        bridge_.ShowMessage("Please choose program file", MessageIcon::WarningIcon);
        return;
    }
    // The controls never offer Start while a sender runs; should one still run, it ends here
    // so that two never share the port or the transfer fields.
    StopSenderThread();
    {
        std::lock_guard lock(running_mutex_);
        start_count_.fetch_add(1);
        running_.store(true);
    }
    bridge_.ApplyControls(ControlEvent::UpdateStarted);
    bridge_.StartUpdateTimer(kFastTimerMs);
    bridge_.SetStatusText("Reset");
    block_number_.store(0);
    last_sent_block_ = 0xFFFF;
    SetPhase(UpdatePhase::Reset);

    std::lock_guard lock(sender_mutex_);
    sender_alive_.store(true);
    sender_ = std::jthread([this](std::stop_token stop) {
        ScopedStopToken scope(stop);
        SenderLoop(stop);
        sender_alive_.store(false);
    });
}

void UpdateEngine::StopUpdate() {
    if (!running_.load())
        return;
    bridge_.SetStatusText("Stop");
    running_.store(false);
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
    std::lock_guard lock(sender_mutex_);
    if (!sender_.joinable())
        return;
    sender_.request_stop();  // wakes every pause and wait of the sender at once
    // A sender can only ask to end itself; it ends when it next looks at its token.
    if (sender_.get_id() == std::this_thread::get_id())
        return;
    sender_.join();
}

void UpdateEngine::OnUpdateTimer() {
    if (!running_.load())
        return;
    switch (phase()) {
        case UpdatePhase::Reset:
            bridge_.SetStatusText("Reset");
            return;
        case UpdatePhase::Connecting:
            bridge_.SetStatusText("Connecting");
            return;
        case UpdatePhase::Erase:
            bridge_.SetStatusText("Erase");
            return;
        case UpdatePhase::EraseDone:
            bridge_.SetStatusText("Erase done");
            return;
        case UpdatePhase::StartProgram:
            bridge_.SetStatusText("Start to program");
            return;
        case UpdatePhase::Programming:
            bridge_.StartUpdateTimer(kBlinkTimerMs);
            if (++blink_counter_ >= 2)
                blink_counter_ = 0;
            bridge_.SetStatusText(blink_counter_ == 0 ? "programing" : "");
            return;
        case UpdatePhase::Done:
            bridge_.SetStatusText("Done");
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
                break;
            case UpdatePhase::Erase:
                SendRequest(command::kEraseRequest, kErasePayload);
                clock_.Pause(kErasePause, stop);
                break;
            case UpdatePhase::StartProgram:
                SendProgramHeader(stop);
                break;
            case UpdatePhase::Programming:
                RunBlockTransfer(stop);
                break;
            case UpdatePhase::Done:
                return;
            default:
                // EraseDone: nothing to send until the device is ready.
                AwaitPhaseChange(phase, stop);
                break;
        }
    }
}

void UpdateEngine::SendRequest(std::uint8_t command, std::uint8_t payload) {
    const std::size_t n = BuildStandardFrame(command, std::span(&payload, 1), frame_buffer_);
    port_.Transmit(std::span<const std::uint8_t>(frame_buffer_, n));
}

// Sleeps until a reply moves the phase on, rather than turning the loop over at full speed.
void UpdateEngine::AwaitPhaseChange(UpdatePhase from, std::stop_token stop) {
    std::unique_lock lock(phase_mutex_);
    phase_changed_.wait(lock, stop, [&] { return phase() != from; });
}

void UpdateEngine::HandlePhaseReply(std::uint8_t subcode) {
    switch (subcode) {
        case subcode::kReset:
            SetPhase(UpdatePhase::Connecting);
            return;
        case subcode::kErase:
            SetPhase(UpdatePhase::EraseDone);
            return;
        case subcode::kProgramHeader:
            SetPhase(UpdatePhase::Programming);
            return;
        case subcode::kSelectTarget:
            if (phase() == UpdatePhase::Erase)
                return;
            // A reply cut short by the port's close is abandoned: Close leaves the phase.
            if (!clock_.Pause(kEraseStartDelay, CurrentStopToken()))
                return;
            SetPhase(UpdatePhase::Erase);
            return;
        default:
            return;
    }
}

void UpdateEngine::HandleReadyNotice() {
    if (!clock_.Pause(kReadyAnswerDelay, CurrentStopToken()))
        return;
    FrameBuffer<16> ack;
    ack.size = BuildStandardFrame(command::kEraseDoneAck, kEraseDoneAckPayload, ack.bytes);
    port_.Transmit(ack.view());
    // A reply cut short by the port's close is abandoned, as for 0x22: the device never had
    // its answer, so the phase stays.
    if (CurrentStopToken().stop_requested())
        return;
    SetPhase(UpdatePhase::StartProgram);
}

void UpdateEngine::HandleDoneNotice() {
    const std::uint32_t startsBefore = start_count_.load();
    events_.Emit(DoneNoticeReceived{});
    SetPhase(UpdatePhase::Done);
    // The sender ends before the "100%", as in StopUpdate: one still counting could otherwise
    // put a lower percentage after it.
    StopSenderThread();
    bridge_.SetPercentText("100%");
    bridge_.ApplyControls(ControlEvent::UpdateDone);
    bridge_.ShowMessage("Done", MessageIcon::WarningIcon);  // returns once dismissed
    clock_.Pause(kDoneLinger, CurrentStopToken());
    {
        // An update started while the box was open is not this one: it keeps its flag.
        std::lock_guard lock(running_mutex_);
        if (start_count_.load() == startsBefore)
            running_.store(false);
    }
    bridge_.SetProgress(0);
    bridge_.SetPercentText("0%");
}

}  // namespace tellwick
