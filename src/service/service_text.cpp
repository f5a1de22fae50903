// The texts of the service functions: the calibration value typed by the user, the temperature
// and the version shown. None of it depends on the user's locale: "." is always the point.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <system_error>

#include "protocol/version_text.h"
#include "service/service_commands.h"

namespace tellwick {

namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}
// White space as the C locale knows it.
bool IsSpace(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// The parts of a number found at the start of a text.
struct NumberSpan {
    std::size_t begin = 0;      // the sign, or the first digit or "."
    std::size_t end = 0;        // one past the last character that fits
    std::size_t int_begin = 0;  // integer digits [int_begin, int_end)
    std::size_t int_end = 0;
    std::size_t frac_begin = 0;  // fraction digits [frac_begin, frac_end)
    std::size_t frac_end = 0;
    std::size_t exp_begin = 0;  // exponent sign and digits, empty when there is none
    std::size_t exp_end = 0;
};

// Sign, digits with an optional "." and fraction, an optional exponent. No hexadecimal, no
// infinity, no NaN. Nothing when no digit is found where the number should begin.
std::optional<NumberSpan> ScanNumber(std::string_view text) {
    NumberSpan n;
    std::size_t i = 0;
    while (i < text.size() && IsSpace(text[i])) ++i;
    n.begin = i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        ++i;
    n.int_begin = i;
    while (i < text.size() && IsDigit(text[i])) ++i;
    n.int_end = i;
    n.frac_begin = n.frac_end = i;
    if (i < text.size() && text[i] == '.') {
        n.frac_begin = ++i;
        while (i < text.size() && IsDigit(text[i])) ++i;
        n.frac_end = i;
    }
    if (n.int_end == n.int_begin && n.frac_end == n.frac_begin)
        return std::nullopt;
    n.end = i;
    n.exp_begin = n.exp_end = i;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        std::size_t j = i + 1;
        if (j < text.size() && (text[j] == '+' || text[j] == '-'))
            ++j;
        const std::size_t digits = j;
        while (j < text.size() && IsDigit(text[j])) ++j;
        if (j > digits) {  // "1e" or "1e+" is the number 1 followed by other characters
            n.exp_begin = i + 1;
            n.exp_end = n.end = j;
        }
    }
    return n;
}

// Only white space may follow the number: "25.5abc" or "25,5" (a decimal comma) would
// otherwise calibrate the device to a value that nobody meant.
bool OnlySpaceFrom(std::string_view text, std::size_t from) {
    return std::all_of(text.begin() + static_cast<std::ptrdiff_t>(from), text.end(), IsSpace);
}

}  // namespace

CalibrationReading ParseCalibrationText(std::string_view text) {
    const std::optional<NumberSpan> n = ScanNumber(text);
    if (!n || !OnlySpaceFrom(text, n->end))
        return {.refusal = CalibrationRefusal::NotANumber};
    // from_chars takes a "-" but no "+".
    std::size_t from = n->begin;
    if (text[from] == '+')
        ++from;
    const char* first = text.data() + from;
    const char* last = text.data() + n->end;
    // Read wider as well: a value that is not zero yet would reach the device as 0 or as an
    // infinity is out of the range that a single-precision number holds.
    double wide = 0;
    if (std::from_chars(first, last, wide, std::chars_format::general).ec != std::errc())
        return {.refusal = CalibrationRefusal::OutOfRange};
    if (wide == 0)
        return {.value = std::signbit(wide) ? -0.0f : 0.0f};
    float value = 0;
    if (std::from_chars(first, last, value, std::chars_format::general).ec != std::errc()) {
        // A library may report a subnormal result as out of range; the value still fits.
        if (std::fabs(wide) > std::numeric_limits<float>::max())
            return {.refusal = CalibrationRefusal::OutOfRange};
        value = static_cast<float>(wide);
    }
    if (value == 0 || !std::isfinite(value))
        return {.refusal = CalibrationRefusal::OutOfRange};
    return {.value = value};
}

std::string_view CalibrationRefusedText(CalibrationRefusal refusal) {
    return refusal == CalibrationRefusal::OutOfRange ? kCalibrationOutOfRangeText
                                                     : kCalibrationRefusedText;
}

std::string_view CalibrationRefusedDetail(CalibrationRefusal refusal) {
    return refusal == CalibrationRefusal::OutOfRange ? kCalibrationOutOfRangeDetail
                                                     : kCalibrationRefusedDetail;
}

std::string FormatTemperature(float value) {
    // "%.1f" of the value widened to double, the same digits as the C library prints,
    // "nan" and "inf" included, but with "." whatever the locale.
    // A NaN keeps its sign in the text, as glibc prints it; not every C library does.
    if (std::isnan(value))
        return std::signbit(value) ? "-nan" : "nan";
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, static_cast<double>(value),
                                      std::chars_format::fixed, 1);
    return std::string(text, result.ptr);
}

std::string FormatVersion(std::span<const std::uint8_t> payload) {
    if (payload.size() < 4)
        return {};
    return VersionText({payload[1], payload[2], payload[3]});
}

}  // namespace tellwick
