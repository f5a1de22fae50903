// The one serial connection: the port, the transmit path and the receive thread that feeds
// the frame parser.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <thread>

#include "core/clock.h"
#include "core/transmitter.h"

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

private:
    void ReceiveLoop(std::stop_token stop);
    std::uint32_t ReadAvailable();

    WindowBridge& bridge_;
    FrameParser& parser_;
    const Clock& clock_;
    LineObserver* observer_ = nullptr;
    std::function<void()> on_port_lost_;
    std::string path_;
    int fd_ = -1;
    int wake_fd_ = -1;  // eventfd that ends the receive thread's poll at once on a stop
    std::mutex write_mutex_;
    std::jthread receive_thread_;
    std::uint8_t read_buffer_[1024] = {};
    std::uint8_t transmit_copy_[65536] = {};
};

}  // namespace tellwick
