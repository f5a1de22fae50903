// The service functions on the link: version, temperature calibration and temperature.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/engine_events.h"

namespace tellwick {

class Transmitter;
class WindowBridge;

// Shown with the WarningIcon when the calibration text holds no number that the device can
// take; nothing is sent then.
inline constexpr std::string_view kCalibrationRefusedText =
    "The calibration temperature is not a valid number.";
inline constexpr std::string_view kCalibrationRefusedDetail =
    "Type a number such as 25.5. Nothing was sent to the device.";

class ServiceCommands {
public:
    ServiceCommands(WindowBridge& bridge, Transmitter& port) : bridge_(bridge), port_(port) {}

    // UI thread.
    void RequestVersion();
    void SendCalibration();
    void RequestTemperature();

    // Where the typed events of the answers go (core/engine_events.h).
    void SetEventSink(EngineEventSink* sink) { events_.SetSink(sink); }

    // Receive thread.
    void HandleVersionReply(std::span<const std::uint8_t> payload);
    void HandleCalibrationDone();
    void HandleTemperatureReply(std::span<const std::uint8_t> payload);

private:
    WindowBridge& bridge_;
    Transmitter& port_;
    EngineEventOutlet events_;
};

// The calibration text read as a number, whatever the locale: leading white space, an
// optional sign, digits with an optional "." and fraction, an optional exponent; the rest is
// ignored. Nothing when the text holds no number, when the number goes on with a comma and a
// digit ("25,5": a decimal comma), or when the value is no finite float.
std::optional<float> ParseCalibrationText(std::string_view text);
// "%.1f" of the value widened to double.
std::string FormatTemperature(float value);
// Payload bytes 1..3 as "a.b.c".
std::string FormatVersion(std::span<const std::uint8_t> payload);

}  // namespace tellwick
