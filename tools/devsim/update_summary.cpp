/*
 * Serialises an UpdateSummary into one line of JSON, appending fields in a fixed order and leaving
 * out the received image; because `frames` and `phase_ms` are std::map, their entries come out
 * sorted by name.
 */
#include "devsim/update_summary.h"

#include "core/json_text.h"

namespace tellwick::devsim {

std::string UpdateSummary::ToJson() const {
    std::string out = "{\"target\":" + std::to_string(target);
    out += ",\"image_size\":" + std::to_string(image_size);
    out += ",\"image_crc\":" + std::to_string(image_crc);
    out += ",\"blocks\":" + std::to_string(blocks);
    out += ",\"resends\":" + std::to_string(resends);
    out += ",\"frames\":{";
    // The flag puts a comma before every entry but the first, so an empty map or list gives {} or
    // [].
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
        out += ':';
        AppendJsonNumber(out, ms, "%.3f");
    }
    // Closes `phase_ms`, then the outer object.
    out += "}}";
    return out;
}

}  // namespace tellwick::devsim
