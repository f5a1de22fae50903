// The one serial connection: the port, the transmit path and the receive thread that feeds
// the frame parser. What every platform shares lives in serial_link.cpp: the writer's turn,
// the pause before each frame, the bound on a write, and the texts shown to the user. The backend
// in serial/posix or serial/win32 defines the port and its line.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <thread>

#include "core/clock.h"
#include "core/transmitter.h"
#include "serial/port_failure.h"
#include "serial/writer_turn.h"

namespace tellwick {

class FrameParser;
class WindowBridge;

class SerialLink final : public Transmitter {
public:
    SerialLink(WindowBridge& bridge, FrameParser& parser, const Clock& clock = RealClock());
    ~SerialLink() override;  // stops the receive thread and releases the port
    SerialLink(const SerialLink&) = delete;
    SerialLink& operator=(const SerialLink&) = delete;

    // UI thread. Opens the port that GetPortText names; shows the open port's texts and
    // controls. A port that cannot be opened is left closed and its failure returned.
    PortResult OpenPort();
    // UI thread. Stops the receive thread and closes the port. A failure when the port could
    // not be closed cleanly; the tool must then end.
    PortResult ClosePort();
    // Stops the receive thread and releases the port without a word to the window, for a
    // window that is going away.
    void Release();
    bool IsOpen() const;
    const std::string& port_path() const { return path_; }

    // Every writer's wait, for its turn and for the line, is bounded: a frame the line does
    // not take within a few seconds is dropped from the driver's queue and ends Held. A
    // worker's wait also ends at once on its stop (Stopped). On the window's thread (one
    // that cannot be asked to stop) the line failure handler is told of a held write; a
    // worker's caller judges the result itself.
    WriteResult Transmit(std::span<const std::uint8_t> frame) override;
    WriteResult TransmitAnswered(std::span<const std::uint8_t> frame,
                                 std::optional<Clock::TimePoint> previous_answered_at) override;
    bool OutputWaiting() override;
    void DropWaitingOutput() override;
    // Where the platform keeps an error state for the line (framing, parity, overrun), clears
    // it; a Linux terminal keeps none.
    void ClearLineErrors() override;
    std::string PortName() const override { return path_; }

    // Called once, on the receive thread, when the open port goes away (adapter pulled out,
    // line hung up). The receive thread has ended its loop by then; the owner closes the port
    // on its own thread.
    void SetPortLostHandler(std::function<void()> handler);
    // Called on the window's thread when the line took no data within the bound; the failure
    // is NotTakingData. Set while no port is open.
    void SetLineFailureHandler(std::function<void(const PortFailure&)> handler);
    // Optional; set while no port is open.
    void SetObserver(LineObserver* observer) { observer_ = observer; }
    // The margin of the bound on a write (2 s); tests shorten it. Set while no port is open.
    void SetWriteMargin(Clock::Duration margin) { write_margin_ = margin; }

    // The backend's port: its handle or descriptor and what the backend keeps with it. The
    // backend's own test hooks reach it through here.
    struct Port;
    Port& port() { return *port_; }

private:
    enum class ReadResult { Done, PortLost };
    // What ends a writer's wait for the line besides the line itself: the writer's stop, and
    // the deadline of the bound.
    struct WriteWait {
        std::stop_token stop;
        std::chrono::steady_clock::time_point deadline;
        bool expired = false;  // the deadline passed
        bool Ended();
        // What is left of the deadline.
        Clock::Duration Left() const;
    };

    struct PortDeleter {
        void operator()(Port* port) const;
    };

    // What closing the port came to: nothing was open, it closed, or the system's reason why it
    // did not close cleanly.
    struct CloseError {
        int code = 0;        // errno or the Windows error code
        std::string reason;  // the system's text for it
    };
    struct Closing {
        bool was_open = false;
        std::optional<CloseError> failure;
    };

    // Backend: a port with nothing open.
    static std::unique_ptr<Port, PortDeleter> MakePort();
    // How far a write waits: until the line has taken the frame, or only until the driver
    // holds it.
    enum class Leave { OnTheLine, WithTheDriver };
    // Both kinds of write; `leave` says when one counts as Sent. The pause before the frame
    // counts from `paused_from` when that is given and the last frame written was left with
    // the driver (output_may_wait_); else from the call.
    WriteResult Send(std::span<const std::uint8_t> frame, Leave leave,
                     std::optional<Clock::TimePoint> paused_from = {});
    // Backend: writes the first `length` bytes of the transmit copy and waits until the driver
    // holds them or `wait` ends; the count written.
    std::size_t WriteCopy(std::size_t length, WriteWait& wait);
    // Backend: waits until what the driver holds has gone out on the line, or `wait` ends.
    void WaitUntilSent(WriteWait& wait);
    // Backend: the count of bytes still waiting in the driver; nothing when it cannot tell.
    std::optional<int> WaitingOutputBytes();
    // Backend: takes the port from the link, not while a write is in progress, puts its
    // settings back and closes it.
    Closing CloseLine();
    // Backend: drops what the driver still holds of a write that was given up.
    void DropUnsentOutput();
    // Backend: the receive thread's passes until its stop or the port's loss; true when the
    // port was lost.
    bool ReceiveUntilStoppedOrLost(std::stop_token stop);
    // Backend: one read of what is queued, handed to Deliver.
    ReadResult ReadAvailable(std::uint32_t& fed);

    // Hands a chunk that was read to the observer and the parser.
    void Deliver(std::span<const std::uint8_t> chunk);
    void StartReceiveThread();
    void StopReceiveThread();
    // The bound on writing `bytes`: the margin and a few times their wire time.
    Clock::Duration WriteBound(std::size_t bytes) const;
    // Tells the line failure handler that the line took no data within the bound.
    void ReportLineNotTaking(std::size_t bytes);
    // The texts and controls of an open port, and of a closed one.
    void ReportOpened();
    void ReportClosed();

    WindowBridge& bridge_;
    FrameParser& parser_;
    const Clock& clock_;
    LineObserver* observer_ = nullptr;
    std::function<void()> on_port_lost_;
    std::function<void(const PortFailure&)> on_line_failure_;
    std::string path_;
    std::unique_ptr<Port, PortDeleter> port_;
    Clock::Duration write_margin_ = std::chrono::seconds(2);
    WriterTurn writer_turn_;
    // Within the writer's turn: the last frame written was left with the driver and may still
    // be going out; nothing has been written since.
    bool output_may_wait_ = false;
    std::jthread receive_thread_;
    std::uint8_t read_buffer_[1024] = {};
    std::uint8_t transmit_copy_[65536] = {};
};

}  // namespace tellwick
