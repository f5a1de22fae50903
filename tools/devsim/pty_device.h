// The simulated device on a pseudo-terminal: the host opens path() like a serial port.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "devsim/device_options.h"

namespace tellwick::devsim {

struct UpdateSummary {
    int target = -1;                 // the target byte of the last SelectTarget
    std::uint32_t image_size = 0;    // from the ProgramHeader
    std::uint16_t image_crc = 0;     // CRC-16 of the received image
    std::uint32_t blocks = 0;        // distinct blocks accepted
    std::uint32_t resends = 0;       // resend requests sent
    std::map<std::string, std::uint32_t> frames;  // host frames received, by message name
    std::uint32_t violations = 0;
    std::map<std::string, double> phase_ms;       // time of each phase
    std::vector<std::uint8_t> image;              // the received image
    std::string ToJson() const;
};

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

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace tellwick::devsim
