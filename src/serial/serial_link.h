// The one serial connection: the port, the transmit path and the receive thread that feeds
// the frame parser.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <stop_token>
#include <string>
#include <thread>

#include "core/clock.h"
#include "core/transmitter.h"
#include "serial/port_system_calls.h"
#include "serial/wake_event.h"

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

    std::uint32_t Transmit(std::span<const std::uint8_t> frame) override;
    std::uint32_t ClearPortErrors() override;

    // Called once, on the receive thread, when the open port goes away (adapter pulled out,
    // line hung up). The receive thread has ended its loop by then; the owner closes the port
    // on its own thread.
    void SetPortLostHandler(std::function<void()> handler);
    // Optional; set while no port is open.
    void SetObserver(LineObserver* observer) { observer_ = observer; }
#ifndef _WIN32
    // Replaces the system calls whose failures tests must show; set while no port is open.
    void SetSystemCalls(const PortSystemCalls& calls) {
        calls_ = calls;
    }
#endif

private:
    enum class ReadResult { Done, PortLost };

    void ReceiveLoop(std::stop_token stop);
    // Reads at most one chunk of what is queued and feeds it to the parser.
    ReadResult ReadAvailable(std::uint32_t& fed);
    void StopReceiveThread();
#ifdef _WIN32
    // The port handle, its completion events and overlapped records (serial/win32).
    struct ComPort;
    std::size_t WriteAndWait(std::size_t length, std::stop_token stop);
    void* TakePort();  // the port handle, which the link no longer holds
#else
    std::size_t WriteAll(int fd, std::size_t length, std::stop_token stop);
    bool WaitWritable(int fd, std::stop_token stop);
    void WaitUntilSent(int fd, std::stop_token stop);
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
    std::atomic<int> fd_{-1};
    WakeEvent receive_wake_;  // ends the receive thread's poll at once on a stop
    WakeEvent writer_wake_;   // ends a writer's wait for room at once on its stop
#endif
    std::mutex write_mutex_;
    std::jthread receive_thread_;
    std::uint8_t read_buffer_[1024] = {};
    std::uint8_t transmit_copy_[65536] = {};
};

}  // namespace tellwick
