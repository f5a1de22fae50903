// `records FILE`: what a station's records file says, for the shift lead — boards, passed,
// failed, interrupted, the yield, by socket and by failure reason — or the records as CSV.
#pragma once

#include <string>
#include <string_view>

#include "station_record.h"

namespace tellwick::cli {

struct RecordsQuery {
    std::string since;  // only records from this UTC time on ("2026-12-17", "2026-12-17T06:00")
    bool csv = false;
};

// Whether `text` is a time that --since takes: the records' own "2026-12-17T06:00:00Z" or a
// beginning of it that ends with a whole field ("2026-12-17", "2026-12-17T06:00").
bool IsRecordsTime(std::string_view text);

// The summary of the records read.
std::string RecordsSummary(const RecordsRead& read, const RecordsQuery& query);
// The summary as one JSON object on one line: the counts in total, "by_socket" and
// "by_reason" as arrays of objects, and how many lines were skipped.
std::string RecordsJson(const RecordsRead& read, const RecordsQuery& query);
// A line for each line of `file` that was skipped: torn, or not a record.
std::string SkippedLinesText(const RecordsRead& read, const std::string& file);
// A header row and a row per record, in the records' order (RFC 4180 quoting).
std::string RecordsCsv(const RecordsRead& read, const RecordsQuery& query);

}  // namespace tellwick::cli
