// `records FILE`: what a station's records file says, for the shift lead — boards, passed,
// failed, interrupted, the yield, by socket and by failure reason — or the records as CSV.
#pragma once

#include <string>

#include "station_record.h"

namespace tellwick::cli {

struct RecordsQuery {
    std::string since;  // only records from this UTC time on ("2026-12-17", "2026-12-17T06:00")
    bool csv = false;
};

// The summary of the records read.
std::string RecordsSummary(const RecordsRead& read, const RecordsQuery& query);
// A line for each line of `file` that was skipped: torn, or not a record.
std::string SkippedLinesText(const RecordsRead& read, const std::string& file);
// A header row and a row per record, in the records' order (RFC 4180 quoting).
std::string RecordsCsv(const RecordsRead& read, const RecordsQuery& query);

}  // namespace tellwick::cli
