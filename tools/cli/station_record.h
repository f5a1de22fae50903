// The record of one board at a production station: one JSON object on one line, appended to
// the station's records file. Reading the file back takes every whole line and names the
// lines it skips: a last line without its end (the write was cut short by a crash or a
// power loss) is torn, any other that is no record is unreadable.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tellwick::cli {

struct StationRecord {
    std::string time;            // when the board was finished: UTC, "2026-12-17T04:50:07Z"
    std::string host;            // the station's host name
    std::string socket;          // the port as named
    std::string adapter_serial;  // the USB adapter's serial number; empty when unknown
    std::string image;           // the image file as named
    std::uint32_t size = 0;
    std::uint16_t crc16 = 0;  // CRC-16/CCITT-FALSE of the image
    std::string target;       // "main", "panel" or "spi"
    std::string result;       // "pass", "fail" or "interrupted"
    std::string reason;       // empty for a pass
    std::string version;      // the version read after the update; empty when none was
    double seconds = 0;       // from the device's answer to the record
    std::uint32_t blocks = 0;
    std::uint32_t blocks_accepted = 0;
    std::uint32_t resends = 0;
    std::uint32_t stray_acceptances = 0;
    std::string tool;       // the tool's version
    std::string run;        // the station run: the time it started
    std::uint64_t seq = 0;  // 1, 2, ... within the run

    std::string ToJson() const;  // one line, without its end
    // The record of a line; nothing when the line is not a whole record.
    static std::optional<StationRecord> FromJson(std::string_view line);
};

struct SkippedLine {
    std::size_t line = 0;  // from 1
    bool torn = false;     // the last line, cut short; otherwise unreadable
};

struct RecordsRead {
    std::vector<StationRecord> records;
    std::vector<SkippedLine> skipped;
};

// Every record of a records file's text, in order. Blank lines are neither.
RecordsRead ReadRecords(std::string_view text);

// "2026-12-17T04:50:07Z".
std::string UtcTimeText(std::chrono::system_clock::time_point time);

}  // namespace tellwick::cli
