// The service functions on the link: version, temperature calibration and temperature.
#pragma once

#include <atomic>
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
// Shown instead when the text is a number that a single-precision value cannot hold: not
// zero, yet it would reach the device as 0 or as an infinity.
inline constexpr std::string_view kCalibrationOutOfRangeText =
    "The calibration temperature is out of range.";
inline constexpr std::string_view kCalibrationOutOfRangeDetail =
    "The value must lie between about -3.4e38 and 3.4e38, and be 0 or at least 1.4e-45 away "
    "from 0. Nothing was sent to the device.";

// The request whose answer is awaited, if any.
enum class AwaitedAnswer : int { None, Version, Calibration, Temperature };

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
    // A StatusReply whose payload does not fit its sub-code (`length` counts the sub-code).
    void HandleMisfitReply(std::uint8_t subcode, std::size_t length);
    // Any StatusReply but the calibration's: while a calibration waits, it is the wrong one.
    void HandleOtherStatus(std::uint8_t subcode);
    // The line returned the tool's own frame: nothing will answer the request.
    void HandleOwnFrame();

    // Any thread. The awaited answer, and how many requests were sent, so that a watch on
    // one request can tell whether it is still the newest and still unanswered.
    AwaitedAnswer awaited() const { return static_cast<AwaitedAnswer>(awaited_.load()); }
    std::uint32_t requests_sent() const { return requests_sent_.load(); }

private:
    void Await(AwaitedAnswer answer);
    // Awaits `answer` and sends the request; a request that nothing of reached the line (no
    // port open) awaits nothing.
    void SendAwaited(AwaitedAnswer answer, std::uint8_t command,
                     std::span<const std::uint8_t> payload);
    // The answer to `answered` has come, or something that names why it will not: it ends
    // that wait only, never the wait of a later request of another kind.
    void EndWait(AwaitedAnswer answered) {
        int expected = static_cast<int>(answered);
        awaited_.compare_exchange_strong(expected, static_cast<int>(AwaitedAnswer::None));
    }
    // The line returns the tool's own frames: no answer will come to whatever waits.
    void EndAnyWait() { awaited_.store(static_cast<int>(AwaitedAnswer::None)); }

    WindowBridge& bridge_;
    Transmitter& port_;
    EngineEventOutlet events_;
    std::atomic<int> awaited_{static_cast<int>(AwaitedAnswer::None)};
    std::atomic<std::uint32_t> requests_sent_{0};
};

enum class CalibrationRefusal { None, NotANumber, OutOfRange };

struct CalibrationReading {
    float value = 0;  // meaningful when nothing was refused
    CalibrationRefusal refusal = CalibrationRefusal::None;
    bool accepted() const { return refusal == CalibrationRefusal::None; }
};

// The calibration text read as a number, whatever the locale: the whole text must be one
// number, with white space allowed around it: an optional sign, digits with an optional "."
// and fraction, an optional exponent. NotANumber for anything else ("25.5abc", "25,5", "");
// OutOfRange for a value that is not zero but becomes 0 or infinite as a float.
CalibrationReading ParseCalibrationText(std::string_view text);

// The warning for a refused calibration text: its text and its detail line.
std::string_view CalibrationRefusedText(CalibrationRefusal refusal);
std::string_view CalibrationRefusedDetail(CalibrationRefusal refusal);
// "%.1f" of the value widened to double.
std::string FormatTemperature(float value);
// Payload bytes 1..3 as "a.b.c".
std::string FormatVersion(std::span<const std::uint8_t> payload);

}  // namespace tellwick
