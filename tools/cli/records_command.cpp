#include "records_command.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <vector>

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
        std::string text = std::to_string(boards()) + " boards, " + std::to_string(passed) +
                           " passed, " + std::to_string(failed) + " failed";
        if (interrupted > 0)
            text += ", " + std::to_string(interrupted) + " interrupted";
        return text + ", yield " + YieldText(passed, failed);
    }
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

}  // namespace

std::string RecordsSummary(const RecordsRead& read, const RecordsQuery& query) {
    Tally total;
    std::map<std::string, Tally> by_socket;
    std::map<std::string, std::size_t> by_reason;
    for (const auto& r : read.records) {
        if (!Selected(r, query))
            continue;
        total.Count(r);
        by_socket[r.socket].Count(r);
        if (r.result == "fail")
            ++by_reason[r.reason];
    }
    std::string out = total.Text() + "\n";
    if (!by_socket.empty()) {
        std::size_t width = 0;
        for (const auto& [socket, tally] : by_socket) width = std::max(width, socket.size());
        out += "by socket:\n";
        for (const auto& [socket, tally] : by_socket)
            out += "  " + Padded(socket, width) + "  " + tally.Text() + "\n";
    }
    if (!by_reason.empty()) {
        std::vector<std::pair<std::size_t, std::string>> reasons;
        for (const auto& [reason, count] : by_reason) reasons.emplace_back(count, reason);
        std::stable_sort(reasons.begin(), reasons.end(),
                         [](const auto& a, const auto& b) { return a.first > b.first; });
        out += "by failure reason:\n";
        for (const auto& [count, reason] : reasons)
            out += "  " + std::to_string(count) + "  " + reason + "\n";
    }
    return out;
}

std::string SkippedLinesText(const RecordsRead& read, const std::string& file) {
    std::string out;
    for (const auto& skipped : read.skipped) {
        out += file + " line " + std::to_string(skipped.line) +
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
