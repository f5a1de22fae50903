#include "command_record.h"

#include "core/json_text.h"

namespace tellwick::cli {

namespace {

void Field(std::string& out, std::string_view name) {
    if (out.size() > 1)
        out += ',';
    AppendJsonString(out, name);
    out += ':';
}

void StringField(std::string& out, std::string_view name, std::string_view value) {
    Field(out, name);
    AppendJsonString(out, value);
}

void NumberField(std::string& out, std::string_view name, std::uint64_t value) {
    Field(out, name);
    out += std::to_string(value);
}

}  // namespace

std::string CommandRecord::ToJson() const {
    std::string out = "{";
    if (!ports)
        StringField(out, "port", port);
    StringField(out, "command", command);
    StringField(out, "result", success ? "success" : "failure");
    StringField(out, "reason", reason);
    if (flash) {
        StringField(out, "target", flash->target);
        StringField(out, "image", flash->image_path);
        NumberField(out, "size", flash->image_size);
        NumberField(out, "crc16", flash->image_crc);
        NumberField(out, "blocks", flash->blocks);
        NumberField(out, "blocks_accepted", flash->blocks_accepted);
        NumberField(out, "resends", flash->resends);
        NumberField(out, "stray_acceptances", flash->stray_acceptances);
        Field(out, "seconds");
        AppendJsonNumber(out, flash->seconds, "%.3f");
    }
    if (version)
        StringField(out, "version", *version);
    if (temperature) {
        Field(out, "temperature");
        // Digits enough to give back the very float the device sent.
        AppendJsonNumber(out, *temperature, "%.9g");
    }
    if (calibration) {
        Field(out, "calibration");
        AppendJsonNumber(out, *calibration, "%.9g");
    }
    if (ports) {
        Field(out, "ports");
        out += '[';
        for (std::size_t i = 0; i < ports->size(); ++i) {
            if (i > 0)
                out += ',';
            out += '{';
            out += "\"path\":";
            AppendJsonString(out, (*ports)[i].path);
            out += ",\"description\":";
            AppendJsonString(out, (*ports)[i].description);
            out += '}';
        }
        out += ']';
    }
    out += '}';
    return out;
}

}  // namespace tellwick::cli
