// How long the console tool waits: the --timeout text, the default deadline of an update,
// and the point in time at which a wait ends.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tellwick::cli {

// version, temperature and calibrate wait this long for the device's answer.
inline constexpr double kServiceTimeoutS = 3.0;
// flash waits this long for the answer to the reset request, and then to the target selection.
inline constexpr double kConnectTimeoutS = 10.0;

// --timeout as seconds: a number from 0 up, "inf" included, where 0 and values too large to
// count are no limit. Nothing for NaN, a negative value or a text that is no number.
std::optional<double> ParseTimeoutText(std::string_view text);

// The deadline of an update when --timeout is not given. Generous: four times what the
// protocol itself takes for the image's blocks at 115200 baud, plus a fixed allowance for the
// phases before the transfer (the device's erase above all) and the whole of the engine's
// wait for the DoneNotice after the last block.
double DefaultFlashSeconds(std::uint32_t image_size);
// The rule above in words, for --help.
std::string DefaultFlashRule();

// When a wait that starts at `start` and lasts `seconds` ends; nothing for no limit (0, or
// more than the clock can count).
std::optional<std::chrono::steady_clock::time_point> DeadlineAfter(
    std::chrono::steady_clock::time_point start, double seconds);

// "3 s", "0.5 s", "30.2 s".
std::string SecondsText(double seconds);

}  // namespace tellwick::cli
