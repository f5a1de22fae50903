#include "core/json_text.h"

#include <cmath>
#include <cstdio>

namespace tellwick {

namespace {

bool IsContinuation(unsigned char b) {
    return (b & 0xC0) == 0x80;
}

// The length of the well-formed UTF-8 sequence that starts text[at], or 0 when the byte there
// begins none (a stray continuation byte, an overlong form, a surrogate, past U+10FFFF, or a
// sequence cut short).
std::size_t Utf8SequenceAt(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) -> unsigned char {
        return at + i < text.size() ? static_cast<unsigned char>(text[at + i]) : 0x00;
    };
    const unsigned char lead = byte(0);
    if (lead < 0x80)
        return 1;
    // The range that the second byte must fall in, which rules out overlong forms,
    // surrogates and values past U+10FFFF; later bytes are plain continuations.
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    std::size_t length = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0;
        if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        if (lead == 0xF4)
            high = 0x8F;
    } else {
        return 0;
    }
    if (byte(1) < low || byte(1) > high)
        return 0;
    for (std::size_t i = 2; i < length; ++i) {
        if (!IsContinuation(byte(i)))
            return 0;
    }
    return length;
}

void AppendEscapedByte(std::string& out, unsigned char b) {
    char escaped[8];
    std::snprintf(escaped, sizeof escaped, "\\u%04x", b);
    out += escaped;
}

}  // namespace

void AppendJsonString(std::string& out, std::string_view text) {
    out += '"';
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        const std::size_t sequence = Utf8SequenceAt(text, i);
        if (sequence == 0) {
            // Not UTF-8: the byte as the character of the same value, so the record stays
            // valid JSON and the byte can still be read back.
            AppendEscapedByte(out, static_cast<unsigned char>(c));
            ++i;
            continue;
        }
        if (sequence > 1) {
            out.append(text.substr(i, sequence));
            i += sequence;
            continue;
        }
        ++i;
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            AppendEscapedByte(out, static_cast<unsigned char>(c));
        } else {
            out += c;
        }
    }
    out += '"';
}

void AppendJsonNumber(std::string& out, double value, const char* format) {
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    char number[512];  // the widest double in "%f"
    std::snprintf(number, sizeof number, format, value);
    out += number;
}

}  // namespace tellwick
