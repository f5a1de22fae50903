/*
 * Writes one station record as a flat JSON line and reads it back, and splits a records file's
 * text into records and skipped lines. ToJson chains JsonLine's appenders in a fixed field order.
 * FromJson parses with ParseFlatJson, demands every field with the right kind and accepts only
 * three result values. ReadRecords hands FromJson only lines that end with a newline.
 */
#include "station_record.h"

#include <cstdio>

#include "core/json_text.h"
#include "flat_json.h"

namespace tellwick::cli {

namespace {

// Builds one object as text. Each appender writes the separator, the quoted name and a colon
// through Name, then the value. Done closes the brace.
class JsonLine {
public:
    JsonLine& Text(std::string_view name, std::string_view value) {
        Name(name);
        AppendJsonString(out_, value);
        return *this;
    }
    JsonLine& Number(std::string_view name, std::uint64_t value) {
        Name(name);
        out_ += std::to_string(value);
        return *this;
    }
    JsonLine& Seconds(std::string_view name, double value) {
        Name(name);
        AppendJsonNumber(out_, value, "%.3f");
        return *this;
    }
    std::string Done() { return out_ + "}"; }

private:
    void Name(std::string_view name) {
        // Before the first field out_ holds only "{", so its size of 1 means no comma. After
        // "{\"a\":1" the size is above 1, and the next name gets one.
        out_ += out_.size() > 1 ? "," : "";
        AppendJsonString(out_, name);
        out_ += ':';
    }
    std::string out_ = "{";
};

// Copies the member only when it exists and holds a string. A number under a text name counts as
// missing, which rejects the whole record.
bool TakeText(const FlatJsonObject& object, std::string_view name, std::string& out) {
    const auto found = object.find(name);
    if (found == object.end() || !std::holds_alternative<std::string>(found->second))
        return false;
    out = std::get<std::string>(found->second);
    return true;
}

template <typename T>
bool TakeNumber(const FlatJsonObject& object, std::string_view name, T& out) {
    const auto found = object.find(name);
    if (found == object.end() || !std::holds_alternative<double>(found->second))
        return false;
    // Numbers arrive as double and static_cast turns them into the field's type, so a fraction
    // such as 3.7 for blocks becomes 3.
    out = static_cast<T>(std::get<double>(found->second));
    return true;
}

}  // namespace

std::string StationRecord::ToJson() const {
    return JsonLine()
        .Text("time", time)
        .Text("host", host)
        .Text("socket", socket)
        .Text("adapter_serial", adapter_serial)
        .Text("image", image)
        .Number("size", size)
        .Number("crc16", crc16)
        .Text("target", target)
        .Text("result", result)
        .Text("reason", reason)
        .Text("version", version)
        .Seconds("seconds", seconds)
        .Number("blocks", blocks)
        .Number("blocks_accepted", blocks_accepted)
        .Number("resends", resends)
        .Number("stray_acceptances", stray_acceptances)
        .Text("tool", tool)
        .Text("run", run)
        .Number("seq", seq)
        .Done();
}

std::optional<StationRecord> StationRecord::FromJson(std::string_view line) {
    const auto object = ParseFlatJson(line);
    if (!object)
        return std::nullopt;
    StationRecord r;
    // && stops at the first missing or mistyped field. Members the object has beyond these are not
    // looked at.
    const bool whole =
        TakeText(*object, "time", r.time) && TakeText(*object, "host", r.host) &&
        TakeText(*object, "socket", r.socket) &&
        TakeText(*object, "adapter_serial", r.adapter_serial) &&
        TakeText(*object, "image", r.image) && TakeNumber(*object, "size", r.size) &&
        TakeNumber(*object, "crc16", r.crc16) && TakeText(*object, "target", r.target) &&
        TakeText(*object, "result", r.result) && TakeText(*object, "reason", r.reason) &&
        TakeText(*object, "version", r.version) && TakeNumber(*object, "seconds", r.seconds) &&
        TakeNumber(*object, "blocks", r.blocks) &&
        TakeNumber(*object, "blocks_accepted", r.blocks_accepted) &&
        TakeNumber(*object, "resends", r.resends) &&
        TakeNumber(*object, "stray_acceptances", r.stray_acceptances) &&
        TakeText(*object, "tool", r.tool) && TakeText(*object, "run", r.run) &&
        TakeNumber(*object, "seq", r.seq);
    // A record complete in every field but with another result, such as "passed", is rejected as a
    // whole.
    if (!whole || (r.result != "pass" && r.result != "fail" && r.result != "interrupted"))
        return std::nullopt;
    return r;
}

RecordsRead ReadRecords(std::string_view text) {
    RecordsRead read;
    std::size_t number = 0;
    // number counts every line from 1, blank ones included, so a skipped line's number is its line
    // in the file.
    for (std::size_t at = 0; at < text.size();) {
        ++number;
        const std::size_t end = text.find('\n', at);
        const bool ended = end != std::string_view::npos;
        const std::string_view line = text.substr(at, ended ? end - at : std::string_view::npos);
        at = ended ? end + 1 : text.size();
        // Lines of only spaces, tabs or carriage returns are counted but go into neither list.
        if (line.find_first_not_of(" \t\r") == std::string_view::npos)
            continue;
        // A line without its end was being written when the writer stopped: even one that
        // reads as a record may have lost digits of its last number.
        auto record = ended ? StationRecord::FromJson(line) : std::nullopt;
        if (record)
            read.records.push_back(std::move(*record));
        else
            read.skipped.push_back({number, !ended});
    }
    return read;
}

std::string UtcTimeText(std::chrono::system_clock::time_point time) {
    using namespace std::chrono;
    // floor drops the fraction, so 04:50:07.9 gives 04:50:07. The day's floor is its midnight, and
    // the difference is the time of day.
    const auto seconds = floor<std::chrono::seconds>(time);
    const auto day = floor<days>(seconds);
    const year_month_day date(day);
    const hh_mm_ss clock(seconds - day);
    // 32 bytes hold the 20 characters a four-digit year gives, plus the terminator.
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ",
                  static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                  static_cast<unsigned>(date.day()), static_cast<int>(clock.hours().count()),
                  static_cast<int>(clock.minutes().count()),
                  static_cast<int>(clock.seconds().count()));
    return text;
}

}  // namespace tellwick::cli
