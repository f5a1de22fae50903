#include "rack_display.h"

#include <gtest/gtest.h>

#include <string>

#include "captured_output.h"

namespace tellwick::cli {
namespace {

TEST(RackDisplayTest, LinesStylePrintsPhaseChangesEachTenthAndTheEndPerPort) {
    StringSink sink;
    RackDisplay display(sink, ProgressStyle::Lines, {"/dev/ttyA", "/dev/ttyB"});
    EXPECT_EQ(sink.text(), "");  // nothing before something happens
    display.Phase(0, "Reset");
    display.Phase(0, "Reset");  // the timer repeats it
    display.Phase(1, "Reset");
    display.Phase(0, "Programming");
    for (const int p : {1, 5, 9, 10, 11, 19, 37, 36, 100}) display.Progress(0, p);
    display.Finish(0, true, "");
    display.Progress(0, 100);  // late reports of an ended port
    display.Phase(0, "Done");
    display.Finish(1, false, "time-out");
    EXPECT_EQ(sink.text(),
              "/dev/ttyA: Reset\n/dev/ttyB: Reset\n/dev/ttyA: Programming\n/dev/ttyA: 10%\n"
              "/dev/ttyA: 37%\n/dev/ttyA: 100%\n/dev/ttyA: done\n/dev/ttyB: FAILED: time-out\n");
}

TEST(RackDisplayTest, BarStyleRedrawsOnlyTheChangedPortsLineInPlace) {
    StringSink sink;
    RackDisplay display(sink, ProgressStyle::Bar, {"A", "BB", "C"});
    const std::string empty_bar = "[" + std::string(20, ' ') + "]   0%";
    EXPECT_EQ(sink.text(), "A   waiting            " + empty_bar + "\nBB  waiting            " +
                               empty_bar + "\nC   waiting            " + empty_bar + "\n");

    sink.Clear();
    display.Progress(1, 50);
    // Two lines up to the second port's line, rewritten, two lines down again.
    EXPECT_EQ(sink.text(), "\033[2A\r\033[KBB  waiting            [" + std::string(10, '#') +
                               std::string(10, ' ') + "]  50%\033[2B\r");

    sink.Clear();
    display.Finish(2, false, "port lost");
    EXPECT_EQ(sink.text(), "\033[1A\r\033[KC   waiting            " + empty_bar +
                               "  FAILED: port lost\033[1B\r");
}

TEST(RackDisplayTest, BarStyleCutsALineToTheTerminalSoThatItNeverWraps) {
    StringSink sink;
    RackDisplay display(sink, ProgressStyle::Bar, {"A"}, 40);
    sink.Clear();
    display.Finish(0, false, "Fail to open serial port! A: No such file or directory.");
    EXPECT_EQ(sink.text(), "\033[1A\r\033[K" + std::string("A  waiting            [") +
                               std::string(16, ' ') + "\033[1B\r");
}

TEST(RackDisplayTest, BarStyleLineGoesAboveThePortsWhichAreDrawnAgainBelowIt) {
    StringSink sink;
    RackDisplay display(sink, ProgressStyle::Bar, {"A", "B"});
    sink.Clear();
    display.Line("interrupted");
    const std::string empty_bar = "[" + std::string(20, ' ') + "]   0%";
    EXPECT_EQ(sink.text(), "\033[2A\r\033[Kinterrupted\n\r\033[KA  waiting            " +
                               empty_bar + "\n\r\033[KB  waiting            " + empty_bar + "\n");
}

TEST(RackDisplayTest, SummaryHasARowPerPortAndTheLastLineNamesTheFailedPorts) {
    const std::vector<PortResult> results = {{"/dev/ttyUSB0", true, 61.04, ""},
                                             {"/dev/ttyUSB1", false, 3.0, "time-out"},
                                             {"/dev/ttyUSB2", false, 0, "Fail to open"}};
    EXPECT_EQ(SummaryTable(results),
              "port          result  seconds  reason\n"
              "/dev/ttyUSB0  ok         61.0\n"
              "/dev/ttyUSB1  FAILED      3.0  time-out\n"
              "/dev/ttyUSB2  FAILED      0.0  Fail to open\n");
    EXPECT_EQ(FailedPortsLine(results),
              "tellwick-cli: 2 of 3 ports failed: /dev/ttyUSB1, /dev/ttyUSB2");
    EXPECT_EQ(FailedPortsLine({{"a", true, 1, ""}}), "");
}

}  // namespace
}  // namespace tellwick::cli
