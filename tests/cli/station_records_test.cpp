// A station's records: the line each board gets, reading a records file back (whole, torn,
// blank and foreign lines), the summary for the shift lead and the CSV export.
#include "station_record.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "record_file.h"
#include "records_command.h"

namespace tellwick::cli {
namespace {

using namespace std::chrono;

// A record as the station writes it, with literal values.
const std::string kPassLine =
    R"({"time":"2026-12-17T04:50:07Z","host":"bench3","socket":"/dev/serial/by-path/usb-0:1","adapter_serial":"A10K3","image":"fw.bin","size":3000,"crc16":4660,"target":"main","result":"pass","reason":"","version":"1.2.10","seconds":1.250,"blocks":24,"blocks_accepted":24,"resends":1,"stray_acceptances":0,"tool":"1.0.0.1","run":"2026-12-17T04:49:00Z","seq":1})";

// Builds the record that kPassLine spells out. reason and stray_acceptances are left unset, and
// the round-trip test expects them to come out as "" and 0.
StationRecord Passed() {
    StationRecord r;
    r.time = "2026-12-17T04:50:07Z";
    r.host = "bench3";
    r.socket = "/dev/serial/by-path/usb-0:1";
    r.adapter_serial = "A10K3";
    r.image = "fw.bin";
    r.size = 3000;
    r.crc16 = 4660;
    r.target = "main";
    r.result = "pass";
    r.version = "1.2.10";
    // Written back as "1.250": seconds always carries three decimals in the JSON and the CSV.
    r.seconds = 1.25;
    r.blocks = 24;
    r.blocks_accepted = 24;
    r.resends = 1;
    r.tool = "1.0.0.1";
    r.run = "2026-12-17T04:49:00Z";
    r.seq = 1;
    return r;
}

// Passed() must produce exactly kPassLine, and parsing that line and writing it again must give
// the same bytes. This pins the field order and every number format.
TEST(StationRecordTest, ABoardIsOneLineWithEveryFieldAndReadsBackTheSame) {
    EXPECT_EQ(Passed().ToJson(), kPassLine);
    const auto back = StationRecord::FromJson(kPassLine);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->ToJson(), kPassLine);
}

TEST(StationRecordTest, TimeIsUtcInIso8601) {
    EXPECT_EQ(UtcTimeText(system_clock::time_point{}), "1970-01-01T00:00:00Z");
    // 1797482807 s is 20804 days (to 2026-12-17) plus 17207 s (04:46:47), so the date and the time
    // of day are both checked.
    EXPECT_EQ(UtcTimeText(system_clock::time_point{seconds{1797482807}}), "2026-12-17T04:46:47Z");
}

// One reading scenario. records is how many lines parse as records. skipped lists each rejected
// line by its 1-based number, with torn set only when the line is the unended tail of an
// interrupted write.
struct ReadCase {
    const char* name;
    std::string text;
    std::size_t records;
    std::vector<SkippedLine> skipped;
};

TEST(StationRecordTest, ReadingTakesWholeLinesOnlyAndNamesTheOthers) {
    const std::string pass = kPassLine + "\n";
    std::string fail = kPassLine;
    // find must succeed, or the replace throws out_of_range. Swapping only the result and reason
    // pair keeps the fail line a valid record.
    fail.replace(fail.find("\"result\":\"pass\",\"reason\":\"\""),
                 std::string("\"result\":\"pass\",\"reason\":\"\"").size(),
                 "\"result\":\"fail\",\"reason\":\"time-out\"");
    fail += "\n";
    // A final line without a newline is torn even if it parses, because its last digits may be
    // missing. Once a later run has put a newline after it, the same fragment counts as a plain
    // skipped line (torn false). Blank lines are neither records nor skipped. Valid JSON without
    // the record's fields, or with a result outside pass, fail and interrupted, is skipped as not
    // a record.
    const ReadCase cases[] = {
        {"empty file", "", 0, {}},
        {"whole lines", pass + fail, 2, {}},
        {"blank lines between", pass + "\n  \n" + fail, 2, {}},
        {"last line cut short", pass + kPassLine.substr(0, 57), 1, {{2, true}}},
        // Whole as JSON, but its end never reached the disk: its last digits may be gone.
        {"last line whole but unended", pass + kPassLine, 1, {{2, true}}},
        {"torn line that a later run ended",
         pass + kPassLine.substr(0, 57) + "\n" + fail,
         2,
         {{2, false}}},
        {"garbage",
         "not json\n" + pass + "{\"port\":\"/dev/ttyUSB0\"}\n",
         1,
         {{1, false}, {3, false}}},
        {"a result that is none of the three",
         R"({"result":"maybe"})"
         "\n",
         0,
         {{1, false}}},
        {"binary bytes", std::string("\x00\xff{", 3) + "\n" + pass, 1, {{1, false}}},
    };
    // Each expectation carries the case name, so a failure says which scenario broke.
    for (const auto& c : cases) {
        const RecordsRead read = ReadRecords(c.text);
        EXPECT_EQ(read.records.size(), c.records) << c.name;
        // ASSERT rather than EXPECT, so the loop below never indexes past the shorter vector.
        ASSERT_EQ(read.skipped.size(), c.skipped.size()) << c.name;
        for (std::size_t i = 0; i < c.skipped.size(); ++i) {
            EXPECT_EQ(read.skipped[i].line, c.skipped[i].line) << c.name;
            EXPECT_EQ(read.skipped[i].torn, c.skipped[i].torn) << c.name;
        }
    }
}

// Six boards on two sockets, all built from Passed(). S1 has pass, pass, interrupted, fail; S2 has
// fail, pass. Two failures share one reason.
std::vector<StationRecord> Shift() {
    std::vector<StationRecord> records;
    const struct {
        const char* time;
        const char* socket;
        const char* result;
        const char* reason;
    } rows[] = {
        {"2026-12-17T04:00:00Z", "S1", "pass", ""},
        {"2026-12-17T04:10:00Z", "S2", "fail", "The device stopped answering at block 5 of 24."},
        {"2026-12-17T05:00:00Z", "S1", "pass", ""},
        {"2026-12-17T05:10:00Z", "S2", "pass", ""},
        {"2026-12-17T06:00:00Z", "S1", "interrupted", "interrupted by SIGTERM"},
        {"2026-12-17T06:10:00Z", "S1", "fail", "The device stopped answering at block 5 of 24."},
    };
    for (const auto& row : rows) {
        StationRecord r = Passed();
        r.time = row.time;
        r.socket = row.socket;
        r.result = row.result;
        r.reason = row.reason;
        records.push_back(r);
    }
    return records;
}

TEST(RecordsCommandTest, SummaryCountsBySocketAndByReasonAndLeavesInterruptedOutOfTheYield) {
    RecordsRead read{Shift(), {{7, true}}};
    EXPECT_EQ(RecordsSummary(read, {}),
              "6 boards, 3 passed, 2 failed, 1 interrupted, yield 60.0 %\n"
              "by socket:\n"
              "  S1  4 boards, 2 passed, 1 failed, 1 interrupted, yield 66.7 %\n"
              "  S2  2 boards, 1 passed, 1 failed, yield 50.0 %\n"
              "by failure reason:\n"
              "  2  The device stopped answering at block 5 of 24.\n");
    EXPECT_EQ(SkippedLinesText(read, "shift.jsonl"),
              "shift.jsonl line 7: torn (its write was cut short), not counted\n");
}

TEST(RecordsCommandTest, SinceTakesTheRecordsFromThatTimeOn) {
    RecordsRead read{Shift(), {}};
    // The since value is matched as a time prefix. From 05:00 on, four boards remain: 2 passed, 1
    // failed, 1 interrupted, so 2/3 = 66.7 %.
    const std::string summary = RecordsSummary(read, {"2026-12-17T05", false});
    EXPECT_EQ(summary.substr(0, summary.find('\n')),
              "4 boards, 2 passed, 1 failed, 1 interrupted, yield 66.7 %");
    // With no boards the yield prints as "-" and the per-socket section is omitted. The
    // interrupted count is also omitted whenever it is zero.
    EXPECT_EQ(RecordsSummary(read, {"2026-12-18", false}),
              "0 boards, 0 passed, 0 failed, yield -\n");
}

TEST(RecordsCommandTest, JsonSummaryIsOneObjectWithTheSameCounts) {
    RecordsRead read{Shift(), {{7, true}}};
    EXPECT_EQ(RecordsJson(read, {}),
              R"({"command":"records","boards":6,"passed":3,"failed":2,"interrupted":1,)"
              R"("yield":60.0,"by_socket":[)"
              R"({"socket":"S1","boards":4,"passed":2,"failed":1,"interrupted":1,"yield":66.7},)"
              R"({"socket":"S2","boards":2,"passed":1,"failed":1,"interrupted":0,"yield":50.0}],)"
              R"("by_reason":[{"reason":"The device stopped answering at block 5 of 24.",)"
              R"("boards":2}],"skipped_lines":1})"
              "\n");
    // The JSON form always carries interrupted, even as 0. An empty read gives yield null rather
    // than a number.
    EXPECT_EQ(RecordsJson(RecordsRead{}, {}),
              R"({"command":"records","boards":0,"passed":0,"failed":0,"interrupted":0,)"
              R"("yield":null,"by_socket":[],"by_reason":[],"skipped_lines":0})"
              "\n");
}

// A count of one uses "board". With no failures there is no failure-reason section.
TEST(RecordsCommandTest, OneBoardIsABoard) {
    EXPECT_EQ(RecordsSummary(RecordsRead{{Passed()}, {}}, {}),
              "1 board, 1 passed, 0 failed, yield 100.0 %\n"
              "by socket:\n"
              "  /dev/serial/by-path/usb-0:1  1 board, 1 passed, 0 failed, yield 100.0 %\n");
}

// CSV starts with seq, unlike the JSON order. A field holding a quote or a comma is wrapped in
// quotes, with inner quotes doubled.
TEST(RecordsCommandTest, CsvHasAHeaderAndQuotesWhatNeedsIt) {
    StationRecord r = Passed();
    r.result = "fail";
    r.reason = "said \"Done\", early, at 3";
    const std::string csv = RecordsCsv(RecordsRead{{r}, {}}, {});
    EXPECT_EQ(csv,
              "seq,time,host,socket,adapter_serial,image,size,crc16,target,result,reason,version,"
              "seconds,blocks,blocks_accepted,resends,stray_acceptances,tool,run\n"
              "1,2026-12-17T04:50:07Z,bench3,/dev/serial/by-path/usb-0:1,A10K3,fw.bin,3000,4660,"
              "main,fail,\"said \"\"Done\"\", early, at 3\",1.2.10,1.250,24,24,1,0,1.0.0.1,"
              "2026-12-17T04:49:00Z\n");
}

// A records file may hold anything: its texts reach the summary's lines written out, and
// the CSV, which carries the records as data, keeps them byte for byte within its quotes.
TEST(RecordsCommandTest, ControlBytesFromTheFileAreWrittenOutInTheSummaryAndQuotedInTheCsv) {
    // In the summary, control bytes are written out as escapes: ESC becomes \x1b, BEL becomes
    // \x07, newline becomes \n. The file name gets the same treatment, so \r shows as \r.
    StationRecord r = Passed();
    r.socket = "S\033[2J\nX";
    r.result = "fail";
    r.reason = "bad\033]0;t\007\nforged";
    const RecordsRead read{{r}, {{2, false}}};
    EXPECT_EQ(RecordsSummary(read, {}),
              "1 board, 0 passed, 1 failed, yield 0.0 %\n"
              "by socket:\n"
              "  S\\x1b[2J\\nX  1 board, 0 passed, 1 failed, yield 0.0 %\n"
              "by failure reason:\n"
              "  1  bad\\x1b]0;t\\x07\\nforged\n");
    EXPECT_EQ(SkippedLinesText(read, "shift\r.jsonl"),
              "shift\\r.jsonl line 2: not a record, not counted\n");
    // The CSV keeps the raw bytes inside quotes. A field with a newline is quoted, so the row
    // still parses as one record.
    const std::string csv = RecordsCsv(read, {});
    EXPECT_EQ(csv.substr(csv.find('\n') + 1),
              "1,2026-12-17T04:50:07Z,bench3,\"S\033[2J\nX\",A10K3,fw.bin,3000,4660,main,fail,"
              "\"bad\033]0;t\007\nforged\",1.2.10,1.250,24,24,1,0,1.0.0.1,2026-12-17T04:49:00Z\n");
}

// Reads in binary mode, so line endings are compared byte for byte.
std::string FileText(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST(RecordFileTest, AppendsWholeLinesAndEndsATornLastLineBeforeTheNext) {
    // The pid in the file name keeps concurrent test runs from sharing a file.
    const auto file = std::filesystem::path(::testing::TempDir()) /
                      ("records_" + std::to_string(::getpid()) + ".jsonl");
    // The temporary stream is flushed and closed at the end of this statement, so RecordFile sees
    // the torn tail.
    std::ofstream(file, std::ios::binary) << "{\"a\":1}\n{\"time\":\"2026-";  // cut short
    {
        // The scope closes RecordFile before the file is read back. Append returns nullopt on
        // success.
        RecordFile records(file.string());
        EXPECT_EQ(records.Append("{\"b\":2}"), std::nullopt);
        EXPECT_EQ(records.Append("{\"c\":3}"), std::nullopt);
    }
    // The first append ends the torn fragment with a newline before writing, so the fragment
    // becomes a line of its own. Each appended record ends with '\n'.
    EXPECT_EQ(FileText(file), "{\"a\":1}\n{\"time\":\"2026-\n{\"b\":2}\n{\"c\":3}\n");
    std::filesystem::remove(file);
}

TEST(RecordFileTest, AFileThatCannotBeOpenedIsNamedWithTheReason) {
    // The constructor must throw when the file cannot be opened. If it returns, FAIL reports that.
    // The message gives the path and the system's error text.
    try {
        RecordFile records("/nonexistent-dir/records.jsonl");
        FAIL() << "opened";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(),
                     "cannot open the records file /nonexistent-dir/records.jsonl: No such file or "
                     "directory");
    }
}

}  // namespace
}  // namespace tellwick::cli
