#include "core/shown_text.h"

#include <cstdint>
#include <cstdio>

#include "core/utf8_sequence.h"

namespace tellwick {

namespace {

// Characters beyond the controls that change how the line reads: those that set the
// direction in which the text after them is laid out (the marks U+061C, U+200E and U+200F,
// the embeddings and overrides U+202A to U+202E, the isolates U+2066 to U+2069), where
// "fw\u202enib.exe" would show as "fwexe.bin"; and the line and paragraph separators U+2028
// and U+2029, at which a script that splits by Unicode's rules begins a new line.
bool ChangesHowTheLineReads(std::uint32_t code) {
    return code == 0x061C || code == 0x200E || code == 0x200F ||
           (code >= 0x2028 && code <= 0x202E) || (code >= 0x2066 && code <= 0x2069);
}

// The code point of a well-formed sequence of two or three bytes.
std::uint32_t CodePointOf(std::string_view sequence) {
    const auto at = [&](std::size_t i) { return static_cast<unsigned char>(sequence[i]); };
    if (sequence.size() == 2)
        return (at(0) & 0x1Fu) << 6 | (at(1) & 0x3Fu);
    return (at(0) & 0x0Fu) << 12 | (at(1) & 0x3Fu) << 6 | (at(2) & 0x3Fu);
}

void AppendWritten(std::string& out, const char* format, unsigned value) {
    char written[16];
    std::snprintf(written, sizeof written, format, value);
    out += written;
}

}  // namespace

std::string ShownText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        const std::size_t sequence = Utf8SequenceAt(text, i);
        if (sequence == 0) {
            AppendWritten(out, "\\x%02x", byte);
            ++i;
        } else if (sequence == 1) {
            if (byte == '\n')
                out += "\\n";
            else if (byte == '\r')
                out += "\\r";
            else if (byte == '\t')
                out += "\\t";
            else if (byte < 0x20 || byte == 0x7F)
                AppendWritten(out, "\\x%02x", byte);
            else
                out += static_cast<char>(byte);
            ++i;
        } else if (byte == 0xC2 && static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            // U+0080 to U+009F: a terminal that reads UTF-8 takes these as controls too.
            AppendWritten(out, "\\u%04x", static_cast<unsigned char>(text[i + 1]));
            i += 2;
        } else if (const std::uint32_t code =
                       sequence <= 3 ? CodePointOf(text.substr(i, sequence)) : 0;
                   ChangesHowTheLineReads(code)) {
            AppendWritten(out, "\\u%04x", code);
            i += sequence;
        } else {
            out.append(text.substr(i, sequence));
            i += sequence;
        }
    }
    return out;
}

}  // namespace tellwick
