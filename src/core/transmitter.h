// The port as the update engine and the service commands see it.
#pragma once

#include <cstdint>
#include <span>

namespace tellwick {

class Transmitter {
public:
    virtual ~Transmitter() = default;
    // Writes one whole frame after the 10 ms pause, one caller at a time, and returns the
    // count written: 0 when no port is open, the write failed, or the calling worker thread
    // was asked to stop (CurrentStopToken()) before the frame began.
    virtual std::uint32_t Transmit(std::span<const std::uint8_t> frame) = 0;
    // Clears the error state (framing, parity, overrun) that the platform keeps for the line,
    // where it keeps one; the version request starts with it.
    virtual void ClearLineErrors() = 0;
};

// Sees every byte that crosses the line, for tracing. Called on the thread that moves them.
class LineObserver {
public:
    virtual ~LineObserver() = default;
    virtual void OnSent(std::span<const std::uint8_t> frame) = 0;
    virtual void OnReceived(std::span<const std::uint8_t> chunk) = 0;
};

}  // namespace tellwick
