#include "core/shown_text.h"

#include <cstdio>

#include "core/utf8_sequence.h"

namespace tellwick {

namespace {

void AppendWritten(std::string& out, const char* format, unsigned char value) {
    char written[8];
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
        } else {
            out.append(text.substr(i, sequence));
            i += sequence;
        }
    }
    return out;
}

}  // namespace tellwick
