// What a station shows: a socket's states and counts, the total line, and the summary.
#include "station_display.h"

#include <gtest/gtest.h>

#include "captured_output.h"

namespace tellwick::cli {
namespace {

using namespace std::chrono_literals;

TEST(StationDisplayTest, LinesStylePrintsEachChangeOfASocketAndTheTotalAfterEachBoard) {
    StringSink sink;
    const auto start = StationDisplay::SteadyClock::now();
    StationDisplay display(sink, ProgressStyle::Lines, {"S1", "S2"}, 0, start);
    EXPECT_EQ(sink.text(), "S1: waiting\nS2: waiting\n");
    sink.Clear();
    display.Waiting(0);  // the state it has from the start
    display.Flashing(0, 0);
    for (const int p : {3, 9, 10, 19, 55, 100}) display.Flashing(0, p);
    display.Verifying(0);
    display.Finished(0, BoardResult::Pass, "");
    display.RemoveBoard(0);
    display.Waiting(0);
    display.Finished(1, BoardResult::Fail, "time-out");
    const std::string text = sink.text();
    const std::string expected_start =
        "S1: flashing   0 %\nS1: flashing  10 %\nS1: flashing  55 %\nS1: flashing 100 %\n"
        "S1: verifying\nS1: PASS\ntotal: 1 passed, 0 failed, yield 100.0 %, ";
    EXPECT_EQ(text.substr(0, expected_start.size()), expected_start) << text;
    EXPECT_NE(text.find(" boards per hour\nS1: PASS; remove the board\nS1: waiting\n"
                        "S2: FAIL time-out\ntotal: 1 passed, 1 failed, yield 50.0 %, "),
              std::string::npos)
        << text;
}

TEST(StationDisplayTest, BarStyleRedrawsTheSocketsLineAndTheTotalInPlace) {
    StringSink sink;
    const auto start = StationDisplay::SteadyClock::now();
    StationDisplay display(sink, ProgressStyle::Bar, {"A", "BB"}, 0, start);
    EXPECT_EQ(sink.text(),
              "A     0 passed, 0 failed    waiting\n"
              "BB    0 passed, 0 failed    waiting\n"
              "total: 0 passed, 0 failed, yield -, 0 boards per hour\n");
    sink.Clear();
    display.Flashing(0, 42);
    // Three lines up (past the total and BB) to A's line, rewritten, and back down.
    EXPECT_EQ(sink.text(), "\033[3A\r\033[KA     0 passed, 0 failed    flashing  42 %\033[3B\r");
}

TEST(StationDisplayTest, AReasonToWaitIsWrittenOnceAndAPassingOneOnATerminalAlone) {
    StringSink lines;
    StationDisplay plain(lines, ProgressStyle::Lines, {"S1"});
    lines.Clear();
    // A socket looks again every half second: the same reason, then a passing one.
    plain.Waiting(0, "S1 is not a serial port.", true);
    plain.Waiting(0, "S1 is not a serial port.", true);
    plain.Waiting(0, "S1 is in use by another program.", false);
    plain.Waiting(0, "S1 is in use by another program.", false);
    plain.Waiting(0);
    plain.Waiting(0, "S1 is in use by another program.", false);
    plain.Waiting(0);
    EXPECT_EQ(lines.text(), "S1: waiting: S1 is not a serial port.\nS1: waiting\n");

    // A lasting reason that gives way to a passing one is not left as the last word.
    lines.Clear();
    plain.Waiting(0, "S1 is not a serial port.", true);
    plain.Waiting(0, "S1 is in use by another program.", false);
    plain.Waiting(0, "S1 is in use by another program.", false);
    EXPECT_EQ(lines.text(), "S1: waiting: S1 is not a serial port.\nS1: waiting\n");

    StringSink terminal;
    StationDisplay bar(terminal, ProgressStyle::Bar, {"S1"});
    terminal.Clear();
    bar.Waiting(0, "S1 is in use by another program.", false);
    EXPECT_EQ(terminal.text(),
              "\033[2A\r\033[KS1    0 passed, 0 failed    waiting: S1 is in use by another "
              "program.\033[2B\r");
}

TEST(StationDisplayTest, SummaryGivesEachSocketsCountsAndTheBoardsPerHour) {
    StringSink sink;
    const auto start = StationDisplay::SteadyClock::now();
    StationDisplay display(sink, ProgressStyle::Lines, {"S1", "S2"}, 0, start);
    for (int i = 0; i < 9; ++i) display.Finished(0, BoardResult::Pass, "");
    display.Finished(1, BoardResult::Fail, "lost");
    display.Finished(1, BoardResult::Interrupted, "interrupted by SIGTERM");
    EXPECT_EQ(display.Summary(start + 30min),
              "S1  9 passed, 0 failed\n"
              "S2  0 passed, 1 failed, 1 interrupted\n"
              "total: 9 passed, 1 failed, yield 90.0 %, 20 boards per hour\n");
}

TEST(StationDisplayTest, YieldIsPassedAmongPassedAndFailed) {
    const struct {
        std::size_t passed, failed;
        const char* text;
    } cases[] = {
        {0, 0, "-"}, {18, 2, "90.0 %"}, {0, 3, "0.0 %"}, {2, 1, "66.7 %"}, {5, 0, "100.0 %"}};
    for (const auto& c : cases) EXPECT_EQ(YieldText(c.passed, c.failed), c.text);
}

}  // namespace
}  // namespace tellwick::cli
