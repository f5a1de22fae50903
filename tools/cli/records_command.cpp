#include "records_command.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <vector>

#include "core/json_text.h"
#include "core/shown_text.h"
#include "station_display.h"
#include "terminal_lines.h"

namespace tellwick::cli {

namespace {

struct Tally {
    std::size_t passed = 0;
    std::size_t failed = 0;
    std::size_t interrupted = 0;
    std::size_t boards() const { return passed + failed + interrupted; }
    void Count(const StationRecord& r) {
        if (r.result == "pass")
            ++passed;
        else if (r.result == "fail")
            ++failed;
        else
            ++interrupted;
    }
    std::string Text() const {
        std::string text = std::to_string(boards()) + (boards() == 1 ? " board, " : " boards, ") +
                           std::to_string(passed) + " passed, " + std::to_string(failed) +
                           " failed";
        if (interrupted > 0)
            text += ", " + std::to_string(interrupted) + " interrupted";
        return text + ", yield " + YieldText(passed, failed);
    }
    // The counts as JSON members, after a member already written.
    void AppendJson(std::string& out) const {
        out += ",\"boards\":" + std::to_string(boards()) + ",\"passed\":" + std::to_string(passed) +
               ",\"failed\":" + std::to_string(failed) +
               ",\"interrupted\":" + std::to_string(interrupted) + ",\"yield\":";
        if (passed + failed == 0)
            out += "null";
        else
            AppendJsonNumber(
                out, 100.0 * static_cast<double>(passed) / static_cast<double>(passed + failed),
                "%.1f");
    }
};

// The selected records counted in total, by socket and by failure reason (most frequent
// first), for the summary and its JSON.
struct Tallies {
    Tally total;
    std::map<std::string, Tally> by_socket;
    std::vector<std::pair<std::size_t, std::string>> reasons;
};

// The records time is always "YYYY-MM-DDTHH:MM:SSZ", so a prefix of it compares as text.
bool Selected(const StationRecord& r, const RecordsQuery& query) {
    return query.since.empty() || r.time >= query.since;
}

std::string CsvField(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos)
        return text;
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

Tallies Count(const RecordsRead& read, const RecordsQuery& query) {
    Tallies t;
    std::map<std::string, std::size_t> by_reason;
    for (const auto& r : read.records) {
        if (!Selected(r, query))
            continue;
        t.total.Count(r);
        t.by_socket[r.socket].Count(r);
        if (r.result == "fail")
            ++by_reason[r.reason];
    }
    for (const auto& [reason, count] : by_reason) t.reasons.emplace_back(count, reason);
    std::stable_sort(t.reasons.begin(), t.reasons.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    return t;
}

}  // namespace

bool IsRecordsTime(std::string_view text) {
    // The records' time, digit by digit ('9'), and where a field ends.
    constexpr std::string_view kForm = "9999-99-99T99:99:99Z";
    constexpr std::size_t kFieldEnds[] = {4, 7, 10, 13, 16, 19, 20};
    if (std::find(std::begin(kFieldEnds), std::end(kFieldEnds), text.size()) ==
        std::end(kFieldEnds))
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool digit = text[i] >= '0' && text[i] <= '9';
        if (kForm[i] == '9' ? !digit : text[i] != kForm[i])
            return false;
    }
    // Each field within its range, as far as the text goes.
    const auto field = [&](std::size_t at) { return (text[at] - '0') * 10 + (text[at + 1] - '0'); };
    const struct {
        std::size_t at;
        int low, high;
    } ranges[] = {{5, 1, 12}, {8, 1, 31}, {11, 0, 23}, {14, 0, 59}, {17, 0, 60}};
    for (const auto& r : ranges) {
        if (text.size() > r.at && (field(r.at) < r.low || field(r.at) > r.high))
            return false;
    }
    return true;
}

std::string RecordsSummary(const RecordsRead& read, const RecordsQuery& query) {
    const Tallies t = Count(read, query);
    std::string out = t.total.Text() + "\n";
    if (!t.by_socket.empty()) {
        std::size_t width = 0;
        // The file's texts as a console line shows them: the file may hold anything.
        for (const auto& [socket, tally] : t.by_socket)
            width = std::max(width, ShownText(socket).size());
        out += "by socket:\n";
        for (const auto& [socket, tally] : t.by_socket)
            out += "  " + Padded(ShownText(socket), width) + "  " + tally.Text() + "\n";
    }
    if (!t.reasons.empty()) {
        out += "by failure reason:\n";
        for (const auto& [count, reason] : t.reasons)
            out += "  " + std::to_string(count) + "  " + ShownText(reason) + "\n";
    }
    return out;
}

std::string RecordsJson(const RecordsRead& read, const RecordsQuery& query) {
    const Tallies t = Count(read, query);
    std::string out = "{\"command\":\"records\"";
    t.total.AppendJson(out);
    out += ",\"by_socket\":[";
    for (const auto& [socket, tally] : t.by_socket) {
        out += out.back() == '[' ? "{\"socket\":" : ",{\"socket\":";
        AppendJsonString(out, socket);
        tally.AppendJson(out);
        out += "}";
    }
    out += "],\"by_reason\":[";
    for (const auto& [count, reason] : t.reasons) {
        out += out.back() == '[' ? "{\"reason\":" : ",{\"reason\":";
        AppendJsonString(out, reason);
        out += ",\"boards\":" + std::to_string(count) + "}";
    }
    out += "],\"skipped_lines\":" + std::to_string(read.skipped.size()) + "}\n";
    return out;
}

std::string SkippedLinesText(const RecordsRead& read, const std::string& file) {
    std::string out;
    for (const auto& skipped : read.skipped) {
        out += ShownText(file) + " line " + std::to_string(skipped.line) +
               (skipped.torn ? ": torn (its write was cut short), not counted\n"
                             : ": not a record, not counted\n");
    }
    return out;
}

std::string RecordsCsv(const RecordsRead& read, const RecordsQuery& query) {
    std::string out =
        "seq,time,host,socket,adapter_serial,image,size,crc16,target,result,reason,version,"
        "seconds,blocks,blocks_accepted,resends,stray_acceptances,tool,run\n";
    for (const auto& r : read.records) {
        if (!Selected(r, query))
            continue;
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%.3f", r.seconds);
        const std::vector<std::string> fields = {std::to_string(r.seq),
                                                 r.time,
                                                 r.host,
                                                 r.socket,
                                                 r.adapter_serial,
                                                 r.image,
                                                 std::to_string(r.size),
                                                 std::to_string(r.crc16),
                                                 r.target,
                                                 r.result,
                                                 r.reason,
                                                 r.version,
                                                 seconds,
                                                 std::to_string(r.blocks),
                                                 std::to_string(r.blocks_accepted),
                                                 std::to_string(r.resends),
                                                 std::to_string(r.stray_acceptances),
                                                 r.tool,
                                                 r.run};
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (i > 0)
                out += ',';
            out += CsvField(fields[i]);
        }
        out += "\n";
    }
    return out;
}

}  // namespace tellwick::cli
