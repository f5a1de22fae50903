// The one serial connection: the port, the transmit path and the receive thread that feeds
// the frame parser.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <thread>

#include "core/clock.h"
#include "core/transmitter.h"
#include "serial/posix/port_system_calls.h"
#ifndef _WIN32
#include "serial/posix/serial_line.h"
#endif
#include "serial/posix/wake_event.h"

namespace tellwick {

class FrameParser;
class WindowBridge;

class SerialLink final : public Transmitter {
public:
    SerialLink(WindowBridge& bridge, FrameParser& parser, const Clock& clock = RealClock());
    ~SerialLink() override;  // stops the receive thread and releases the port
    SerialLink(const SerialLink&) = delete;
    SerialLink& operator=(const SerialLink&) = delete;

    // UI thread. Opens the port that GetPortText names; reports to the user.
    void OpenPort();
    // UI thread. Stops the receive thread and closes the port. False when the port could not
    // be closed ("Fail to close serial port!" has been shown); the tool must then end.
    bool ClosePort();
    // Stops the receive thread and releases the port without a word to the window, for a
    // window that is going away.
    void Release();
    bool IsOpen() const;
    const std::string& port_path() const { return path_; }

    // On the window's thread (one that cannot be asked to stop) the wait for the line is
    // bounded: a frame the line does not take within a few seconds is dropped from the
    // driver's queue, "The device is not taking data." is shown and 0 returned. Worker
    // threads wait until the line takes the frame or they are stopped.
    std::uint32_t Transmit(std::span<const std::uint8_t> frame) override;
#ifdef _WIN32
    // ClearCommError: framing, parity and overrun flags are cleared.
    void ClearLineErrors() override;
#else
    // A Linux terminal keeps no error state to clear: a byte received with a framing or
    // parity error reaches the stream like any other, and an overrun only loses bytes.
    void ClearLineErrors() override {}
#endif

    // Called once, on the receive thread, when the open port goes away (adapter pulled out,
    // line hung up). The receive thread has ended its loop by then; the owner closes the port
    // on its own thread.
    void SetPortLostHandler(std::function<void()> handler);
    // Optional; set while no port is open.
    void SetObserver(LineObserver* observer) {
        observer_ = observer;
    }
    // The margin of the window thread's bound on a write (2 s); tests shorten it. Set while no
    // port is open.
    void SetWindowWriteMargin(Clock::Duration margin) {
        window_write_margin_ = margin;
    }
#ifndef _WIN32
    // Replaces the system calls whose failures tests must show; set while no port is open.
    void SetSystemCalls(const PortSystemCalls& calls) {
        calls_ = calls;
    }
#endif

private:
    enum class ReadResult { Done, PortLost };
    // What ends a writer's wait for the line besides the line itself: the writer's stop, and
    // for a thread that cannot be stopped, a deadline.
    struct WriteWait {
        std::stop_token stop;
        std::optional<std::chrono::steady_clock::time_point> deadline;
        bool expired = false;  // the deadline passed
        bool Ended();
    };

    void ReceiveLoop(std::stop_token stop);
    // Reads at most one chunk of what is queued and feeds it to the parser.
    ReadResult ReadAvailable(std::uint32_t& fed);
    void StopReceiveThread();
    // serial_link_reports.cpp, shared by both backends:
    // the window thread's bound on writing `bytes`;
    Clock::Duration WindowWriteBound(std::size_t bytes) const;
    // "The device is not taking data.", naming the port;
    void ReportLineNotTaking(std::size_t bytes);
    // "Fail to close serial port!" with the system's reason, naming the port;
    void ReportCloseFailure(const std::string& reason);
    // the texts and controls of a closed port.
    void ReportClosed();
#ifdef _WIN32
    // The port handle, its completion events and overlapped records (serial/win32).
    struct ComPort;
    // `limit_ms`: how long a write may take before it is given up (INFINITE for a worker).
    std::size_t WriteAndWait(std::size_t length, std::stop_token stop, unsigned long limit_ms,
                             bool& expired);
    void* TakePort();  // the port handle, which the link no longer holds
#else
    std::size_t WriteFrame(int fd, std::span<const std::uint8_t> frame, WriteWait& wait);
    std::size_t WriteAll(int fd, std::size_t length, WriteWait& wait);
    bool WaitWritable(int fd, WriteWait& wait);
    void WaitUntilSent(int fd, WriteWait& wait);
    int TakePort();
#endif

    WindowBridge& bridge_;
    FrameParser& parser_;
    const Clock& clock_;
    LineObserver* observer_ = nullptr;
    std::function<void()> on_port_lost_;
    std::string path_;
#ifdef _WIN32
    std::unique_ptr<ComPort> com_;
#else
    PortSystemCalls calls_;
    LineRestore restore_;  // what the open changed; given back on close
    std::atomic<int> fd_{-1};
    WakeEvent receive_wake_;  // ends the receive thread's poll at once on a stop
    WakeEvent writer_wake_;   // ends a writer's wait for room at once on its stop
#endif
    Clock::Duration window_write_margin_ = std::chrono::seconds(2);
    std::mutex write_mutex_;
    std::jthread receive_thread_;
    std::uint8_t read_buffer_[1024] = {};
    std::uint8_t transmit_copy_[65536] = {};
};

}  // namespace tellwick
