// The texts of the service functions: the calibration value typed by the user, the temperature
// and the version shown. None of it depends on the user's locale: "." is always the point.
#include <algorithm>
#include <charconv>
#include <cmath>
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

// True when the number's magnitude is below 1 (its first significant digit lies after the
// point), so that a value out of a float's range is an underflow rather than an overflow.
bool IsBelowOne(std::string_view text, const NumberSpan& n) {
    long long exponent = 0;
    if (n.exp_end > n.exp_begin) {
        std::size_t i = n.exp_begin;
        const bool negative = text[i] == '-';
        if (text[i] == '+' || text[i] == '-')
            ++i;
        for (; i < n.exp_end; ++i) {  // saturates far beyond any float's range
            exponent = std::min(exponent * 10 + (text[i] - '0'), 1'000'000'000LL);
        }
        if (negative)
            exponent = -exponent;
    }
    const auto first_nonzero = [&](std::size_t from, std::size_t to) {
        while (from < to && text[from] == '0') ++from;
        return from;
    };
    const std::size_t int_lead = first_nonzero(n.int_begin, n.int_end);
    long long decimal_exponent = 0;
    if (int_lead < n.int_end) {
        decimal_exponent = static_cast<long long>(n.int_end - int_lead) - 1;
    } else {
        const std::size_t frac_lead = first_nonzero(n.frac_begin, n.frac_end);
        decimal_exponent = -static_cast<long long>(frac_lead - n.frac_begin) - 1;
    }
    return decimal_exponent + exponent < 0;
}

}  // namespace

std::optional<float> ParseCalibrationText(std::string_view text) {
    const std::optional<NumberSpan> n = ScanNumber(text);
    if (!n)
        return std::nullopt;
    // "25,5" means 25.5 where a comma is the decimal mark; read as 25 it would calibrate the
    // device to the wrong value, so it is refused like a text that is no number.
    if (n->end + 1 < text.size() && text[n->end] == ',' && IsDigit(text[n->end + 1]))
        return std::nullopt;
    // from_chars takes a "-" but no "+".
    std::size_t from = n->begin;
    if (text[from] == '+')
        ++from;
    float value = 0;
    const char* first = text.data() + from;
    const char* last = text.data() + n->end;
    const auto [ptr, ec] = std::from_chars(first, last, value, std::chars_format::general);
    if (ec == std::errc::result_out_of_range && IsBelowOne(text, *n)) {
        // Too small for a float: the nearest float is zero.
        return text[n->begin] == '-' ? -0.0f : 0.0f;
    }
    if (ec != std::errc() || ptr != last || !std::isfinite(value))
        return std::nullopt;
    return value;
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
