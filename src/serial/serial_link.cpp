// The part of the serial link that every platform shares: the writer's turn, the pause before
// each frame, the window thread's bound on a write, and what the link tells the window.
#include "serial/serial_link.h"

#include <algorithm>
#include <chrono>

#include "core/window_bridge.h"
#include "core/worker_stop.h"
#include "protocol/frame.h"
#include "protocol/frame_parser.h"
#include "serial/line_timing.h"

namespace tellwick {
namespace {

// A few times the frame's own time on the wire beyond the margin, so that only a line that
// takes nothing reaches the window thread's bound.
constexpr int kWindowWireTimes = 4;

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
    parser_.Feed(chunk);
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
    if (deadline && std::chrono::steady_clock::now() >= *deadline)
        expired = true;
    return expired || stop.stop_requested();
}

std::optional<Clock::Duration> SerialLink::WriteWait::Left() const {
    if (!deadline)
        return std::nullopt;
    return std::max<Clock::Duration>(*deadline - std::chrono::steady_clock::now(),
                                     Clock::Duration::zero());
}

std::uint32_t SerialLink::Transmit(std::span<const std::uint8_t> frame) {
    if (frame.empty() || frame.size() > kMaxFrameLength)
        return 0;
    WriteWait wait{CurrentStopToken(), std::nullopt};
    // A thread that nothing can stop is the window's: a line that takes no data must not hold
    // it for good, neither in its own write nor behind a worker's write that the line holds.
    // The line takes its bytes in real time whatever clock paces the protocol.
    if (!wait.stop.stop_possible())
        wait.deadline = std::chrono::steady_clock::now() + WindowWriteBound(frame.size());
    std::size_t written = 0;
    {
        const WriterTurn::Hold turn(writer_turn_, wait.stop, wait.deadline);
        if (!turn.taken())
            wait.Ended();  // notes an expired deadline
        if (turn.taken() && IsOpen()) {
            std::copy(frame.begin(), frame.end(), transmit_copy_);
            // The pause lies inside the writer's turn, so frames of different threads stand
            // at least the pause apart on the line.
            if (clock_.Pause(line_timing::kTransmitPause, wait.stop))
                written = WriteCopy(frame.size(), wait);
            if (wait.expired) {
                // What the driver still holds would go out whenever the line lets it, long
                // after the request was given up.
                DropUnsentOutput();
                written = 0;
            }
            if (observer_ && written > 0)
                observer_->OnSent({transmit_copy_, written});
        }
    }
    // Outside the writer's turn: the box waits for the user.
    if (wait.expired)
        ReportLineNotTaking(frame.size());
    return static_cast<std::uint32_t>(written);
}

Clock::Duration SerialLink::WindowWriteBound(std::size_t bytes) const {
    return window_write_margin_ +
           kWindowWireTimes * line_timing::kByteTime * static_cast<long>(bytes);
}

void SerialLink::ReportLineNotTaking(std::size_t bytes) {
    if (!on_line_failure_)
        return;
    PortFailure failure{PortFailureKind::NotTakingData, path_, 0, {}, {}, {}};
    failure.waited = WindowWriteBound(bytes);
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
