// The port as the update engine and the service commands see it.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace tellwick {

// Before each frame, inside the writer's turn, so that frames of different threads stand at
// least this far apart on the line.
inline constexpr std::chrono::milliseconds kFramePause{10};

// How a write ended.
enum class WriteEnd {
    Sent,     // the line took the whole frame
    NoPort,   // no port is open, or the frame was no frame (empty, or too long for one write)
    Stopped,  // the calling worker was asked to stop (Stop, Close, a lost port) first
    Held,     // the line took no data within the bound on a write
    Refused,  // the system refused the write: the line has gone or failed
};

struct WriteResult {
    std::uint32_t written = 0;  // bytes the line took; the whole frame only when Sent
    WriteEnd end = WriteEnd::NoPort;
    std::chrono::duration<double> waited{};  // Held: how long the line took nothing
    bool sent() const { return end == WriteEnd::Sent; }
};

class Transmitter {
public:
    virtual ~Transmitter() = default;
    // Writes one whole frame after the 10 ms pause, one caller at a time. No write, on any
    // thread, waits longer than a bound of about 2 s (for its turn and for the line together),
    // and a worker's write also ends at once when the worker is asked to stop
    // (CurrentStopToken()).
    virtual WriteResult Transmit(std::span<const std::uint8_t> frame) = 0;
    // For a frame that the device answers: as Transmit, but Sent once the driver holds the
    // whole frame, without waiting for it to leave the line; the answer shows that it has. A
    // later Transmit first waits for it to leave, so that frames still stand the pause apart.
    // A caller whose answer does not come asks OutputWaiting. With `previous_answered_at`
    // (the clock's time at which the device answered the frame before, sent the same way),
    // the pause counts from that answer, so long as no other frame has been written since.
    virtual WriteResult TransmitAnswered(
        std::span<const std::uint8_t> frame,
        std::optional<std::chrono::steady_clock::time_point> previous_answered_at) {
        (void)previous_answered_at;
        return Transmit(frame);
    }
    // True when bytes written are still waiting in the driver: after TransmitAnswered, with its
    // answer overdue, the line has not taken the frame (hardware flow control holding it).
    virtual bool OutputWaiting() { return false; }
    // Drops what the driver still holds, so that a frame given up does not go out later.
    virtual void DropWaitingOutput() {}
    // Clears the error state (framing, parity, overrun) that the platform keeps for the line,
    // where it keeps one; the version request starts with it.
    virtual void ClearLineErrors() = 0;
    // The port as the user named it, for the words of a failure; "" when there is none.
    virtual std::string PortName() const { return {}; }
};

// Sees every byte that crosses the line, for tracing. Called on the thread that moves them.
class LineObserver {
public:
    virtual ~LineObserver() = default;
    virtual void OnSent(std::span<const std::uint8_t> frame) = 0;
    virtual void OnReceived(std::span<const std::uint8_t> chunk) = 0;
};

}  // namespace tellwick
