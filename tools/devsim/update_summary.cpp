#include "devsim/update_summary.h"

#include <cstdio>

namespace tellwick::devsim {
namespace {

void AppendJsonString(std::string& out, const std::string& text) {
    out += '"';
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += c;
        }
    }
    out += '"';
}

}  // namespace

std::string UpdateSummary::ToJson() const {
    std::string out = "{\"target\":" + std::to_string(target);
    out += ",\"image_size\":" + std::to_string(image_size);
    out += ",\"image_crc\":" + std::to_string(image_crc);
    out += ",\"blocks\":" + std::to_string(blocks);
    out += ",\"resends\":" + std::to_string(resends);
    out += ",\"frames\":{";
    bool first = true;
    for (const auto& [name, count] : frames) {
        if (!first)
            out += ',';
        first = false;
        AppendJsonString(out, name);
        out += ':' + std::to_string(count);
    }
    out += "},\"violations\":" + std::to_string(violations);
    out += ",\"violation_texts\":[";
    first = true;
    for (const auto& text : violation_texts) {
        if (!first)
            out += ',';
        first = false;
        AppendJsonString(out, text);
    }
    out += "],\"phase_ms\":{";
    first = true;
    for (const auto& [name, ms] : phase_ms) {
        if (!first)
            out += ',';
        first = false;
        AppendJsonString(out, name);
        char number[32];
        std::snprintf(number, sizeof number, ":%.3f", ms);
        out += number;
    }
    out += "}}";
    return out;
}

}  // namespace tellwick::devsim
