// The part of the serial link that every platform shares: the writer's turn, the pause before
// each frame, the bound on a write, and what the link tells the window.
#include "serial/serial_link.h"

#include <algorithm>
#include <chrono>

#include "core/window_bridge.h"
#include "core/worker_stop.h"
#include "protocol/frame.h"
#include "protocol/frame_parser.h"
#include "serial/line_timing.h"
#include "serial/read_examination.h"

namespace tellwick {
namespace {

// A few times the frame's own time on the wire beyond the margin, so that only a line that
// takes nothing reaches the bound on a write.
constexpr int kWireTimes = 4;

}  // namespace

SerialLink::SerialLink(WindowBridge& bridge, FrameParser& parser, const Clock& clock)
    : bridge_(bridge), parser_(parser), clock_(clock), port_(MakePort()) {}

SerialLink::~SerialLink() {
    Release();
}

void SerialLink::SetPortLostHandler(std::function<void()> handler) {
    on_port_lost_ = std::move(handler);
}

void SerialLink::SetLineFailureHandler(std::function<void(const PortFailure&)> handler) {
    on_line_failure_ = std::move(handler);
}

PortResult SerialLink::ClosePort() {
    StopReceiveThread();
    const Closing closing = CloseLine();
    if (!closing.was_open)
        return {};
    if (closing.failure)
        return {PortFailure{PortFailureKind::CloseFailed,
                            path_,
                            closing.failure->code,
                            closing.failure->reason,
                            {},
                            {}}};
    ReportClosed();
    return {};
}

void SerialLink::Release() {
    StopReceiveThread();
    CloseLine();
}

void SerialLink::StartReceiveThread() {
    // A frame cut off when the port last closed is no part of this conversation, no more than
    // what the line held before the open: its rest would take the first reply's bytes.
    parser_.Resync();
    receive_thread_ = std::jthread([this](std::stop_token stop) {
        // Reply handlers run on this thread; their pauses and message boxes end on its stop.
        ScopedStopToken published(stop);
        const bool lost = ReceiveUntilStoppedOrLost(stop);
        // The loop has ended and does not spin on a dead line; the owner closes the port.
        if (lost && !stop.stop_requested() && on_port_lost_)
            on_port_lost_();
    });
}

void SerialLink::Deliver(std::span<const std::uint8_t> chunk) {
    if (observer_)
        observer_->OnReceived(chunk);
    ExamineRead(parser_, chunk);
}

void SerialLink::StopReceiveThread() {
    if (!receive_thread_.joinable())
        return;
    // The stop ends the thread's waits, and any pause or message box of a reply handler
    // running on it.
    receive_thread_.request_stop();
    receive_thread_.join();
}

bool SerialLink::WriteWait::Ended() {
    if (std::chrono::steady_clock::now() >= deadline)
        expired = true;
    return expired || stop.stop_requested();
}

Clock::Duration SerialLink::WriteWait::Left() const {
    return std::max<Clock::Duration>(deadline - std::chrono::steady_clock::now(),
                                     Clock::Duration::zero());
}

WriteResult SerialLink::Transmit(std::span<const std::uint8_t> frame) {
    return Send(frame, Leave::OnTheLine);
}

WriteResult SerialLink::TransmitAnswered(std::span<const std::uint8_t> frame,
                                         std::optional<Clock::TimePoint> previous_answered_at) {
    return Send(frame, Leave::WithTheDriver, previous_answered_at);
}

WriteResult SerialLink::Send(std::span<const std::uint8_t> frame, Leave leave,
                             std::optional<Clock::TimePoint> paused_from) {
    if (frame.empty() || frame.size() > kMaxFrameLength)
        return {0, WriteEnd::NoPort};
    // A line that takes no data holds no thread for good: not the window's, which nothing can
    // stop, nor a worker's, whose update must end with a word rather than wait unseen. The
    // bound covers the wait behind another writer as well. The line takes its bytes in real
    // time whatever clock paces the protocol.
    WriteWait wait{CurrentStopToken(), std::chrono::steady_clock::now() + WriteBound(frame.size())};
    WriteResult result{0, WriteEnd::NoPort};
    {
        const WriterTurn::Hold turn(writer_turn_, wait.stop, wait.deadline);
        if (!turn.taken()) {
            wait.Ended();  // notes an expired deadline
            result.end = wait.expired ? WriteEnd::Held : WriteEnd::Stopped;
        } else if (IsOpen()) {
            std::copy(frame.begin(), frame.end(), transmit_copy_);
            // A frame left with the driver whose answer has not come may still be going out;
            // the pause counts from its end. A frame sent for an answer comes only after the
            // answer to the one before, which has left by then.
            if (output_may_wait_ && leave == Leave::OnTheLine)
                WaitUntilSent(wait);
            // The pause lies inside the writer's turn, so frames of different threads stand
            // at least the pause apart on the line. After the answer to a frame left with the
            // driver, with nothing written since, it counts from that answer: what is left of
            // it, most often nothing, for a sender woken when the pause was over.
            Clock::Duration pause = line_timing::kTransmitPause;
            if (paused_from && output_may_wait_)
                pause = std::max(pause - (clock_.Now() - *paused_from), Clock::Duration::zero());
            std::size_t written = 0;
            if (!wait.Ended() && clock_.Pause(pause, wait.stop))
                written = WriteCopy(frame.size(), wait);
            if (written == frame.size() && leave == Leave::OnTheLine)
                WaitUntilSent(wait);
            output_may_wait_ = leave == Leave::WithTheDriver && written > 0;
            if (wait.expired) {
                // What the driver still holds would go out whenever the line lets it, long
                // after the request was given up.
                DropUnsentOutput();
                output_may_wait_ = false;
                result = {0, WriteEnd::Held};
            } else if (written == frame.size()) {
                result = {static_cast<std::uint32_t>(written), WriteEnd::Sent};
            } else {
                result = {static_cast<std::uint32_t>(written),
                          wait.stop.stop_requested() ? WriteEnd::Stopped : WriteEnd::Refused};
            }
            if (observer_ && written > 0 && !wait.expired)
                observer_->OnSent({transmit_copy_, written});
        }
    }
    // Outside the writer's turn: the box waits for the user. A worker's caller judges a held
    // write itself.
    if (result.end == WriteEnd::Held) {
        result.waited = WriteBound(frame.size());
        if (!wait.stop.stop_possible())
            ReportLineNotTaking(frame.size());
    }
    return result;
}

bool SerialLink::OutputWaiting() {
    const auto waiting = WaitingOutputBytes();
    return waiting && *waiting > 0;
}

void SerialLink::DropWaitingOutput() {
    // Also for a worker that is ending: the wait for the turn has only its bound.
    const auto deadline = std::chrono::steady_clock::now() + WriteBound(kMaxFrameLength);
    const WriterTurn::Hold turn(writer_turn_, std::stop_token(), deadline);
    if (!turn.taken() || !IsOpen())
        return;
    DropUnsentOutput();
    output_may_wait_ = false;
}

Clock::Duration SerialLink::WriteBound(std::size_t bytes) const {
    return write_margin_ + kWireTimes * line_timing::kByteTime * static_cast<long>(bytes);
}

void SerialLink::ReportLineNotTaking(std::size_t bytes) {
    if (!on_line_failure_)
        return;
    PortFailure failure{PortFailureKind::NotTakingData, path_, 0, {}, {}, {}};
    failure.waited = WriteBound(bytes);
    on_line_failure_(failure);
}

void SerialLink::ReportOpened() {
    bridge_.SetStatusText("Open serial port");
    bridge_.ApplyControls(ControlEvent::PortOpened);
}

void SerialLink::ReportClosed() {
    bridge_.SetStatusText("Close Serial Port");
    bridge_.SetPercentText("0%");
    bridge_.SetProgress(0);
    bridge_.ApplyControls(ControlEvent::PortClosed);
}

}  // namespace tellwick
