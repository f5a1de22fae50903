// What the line brought instead of the answer that a request waited for, in words: the
// console tool's failure reasons and the window's status texts share them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tellwick {

// The tool's own frames come back.
inline constexpr std::string_view kLineEchoText =
    "The line returns what the tool sends: TX and RX may be tied together, or a loopback "
    "adapter is connected.";
// The same, short enough for the window's status bar.
inline constexpr std::string_view kLineEchoStatusText =
    "Echo: TX and RX tied together, or a loopback adapter.";
// A version, temperature or calibration request went unanswered for kServiceAnswerWait.
inline constexpr std::string_view kNoAnswerText = "No answer from the device.";

// "the device answered the version request with 0 numbers instead of 3"
std::string MalformedVersionReason(std::uint16_t numbers);
// "the device acknowledged another request (0x22) instead of the calibration"
std::string OtherAcknowledgementReason(std::uint8_t subcode);
// A reason as a sentence of its own for the status bar: capital first letter, full stop.
std::string AsSentence(std::string_view reason);

}  // namespace tellwick
