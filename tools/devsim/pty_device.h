// The simulated device on a pseudo-terminal: the host opens path() like a serial port.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "devsim/device_options.h"
#include "devsim/update_summary.h"

namespace tellwick::devsim {

class PtyDevice {
public:
    explicit PtyDevice(DeviceOptions options = {});
    ~PtyDevice();  // stops the device thread and closes the terminal
    PtyDevice(const PtyDevice&) = delete;
    PtyDevice& operator=(const PtyDevice&) = delete;

    // The path that a host opens (/dev/pts/N).
    const std::string& path() const;

    // Every frame received from the host, in order, as it came over the line (whole frames,
    // check byte included); malformed input is counted as violations, not listed here.
    std::vector<std::vector<std::uint8_t>> HostFrames() const;
    void ClearHostFrames();
    // Waits until `count` host frames have arrived; false on time-out.
    bool WaitForHostFrames(std::size_t count, std::chrono::milliseconds timeout) const;

    // Waits for the next update to end (DoneNotice sent); nothing on time-out.
    std::optional<UpdateSummary> WaitForUpdate(std::chrono::milliseconds timeout);

    std::uint32_t violations() const;
    std::vector<std::string> violation_texts() const;
    std::optional<float> last_calibration() const;  // the value of the last CalibrateRequest
    int last_target() const;                        // -1 before any SelectTarget

    // Sends raw bytes to the host, for tests that script the device's side themselves.
    void SendRaw(const std::vector<std::uint8_t>& bytes);

    // True once the line was dropped (drop_line_after_block): the terminal is closed.
    bool line_dropped() const;
    bool WaitForLineDrop(std::chrono::milliseconds timeout) const;
    // From now on the device takes no byte in and sends none out, as a board that has
    // crashed or lost power while its adapter stays plugged in. The terminal stays open.
    void Mute();
    bool muted() const;
    // Host frames received since the start, kept or not.
    std::uint64_t host_frame_count() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace tellwick::devsim
