#include "core/json_text.h"

#include <cmath>
#include <cstdio>

#include "core/utf8_sequence.h"

namespace tellwick {

namespace {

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
