// The service functions on the link: version, temperature calibration and temperature.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tellwick {

class Transmitter;
class WindowBridge;

class ServiceCommands {
public:
    ServiceCommands(WindowBridge& bridge, Transmitter& port) : bridge_(bridge), port_(port) {}

    // UI thread.
    void RequestVersion();
    void SendCalibration();
    void RequestTemperature();

    // Receive thread.
    void HandleVersionReply(std::span<const std::uint8_t> payload);
    void HandleCalibrationDone();
    void HandleTemperatureReply(std::span<const std::uint8_t> payload);

private:
    WindowBridge& bridge_;
    Transmitter& port_;
};

// The calibration text read as a number, whatever the locale: leading white space, an
// optional sign, digits with an optional "." and fraction, an optional exponent; the rest is
// ignored. Nothing when the text holds no number or the value is no finite float.
std::optional<float> ParseCalibrationText(std::string_view text);
// "%.1f" of the value widened to double.
std::string FormatTemperature(float value);
// Payload bytes 1..3 as "a.b.c".
std::string FormatVersion(std::span<const std::uint8_t> payload);

}  // namespace tellwick
