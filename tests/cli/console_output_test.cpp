#include "console_output.h"

#include <gtest/gtest.h>

#include <string>

#include "captured_output.h"

namespace tellwick::cli {
namespace {

TEST(ConsoleOutputTest, ProgressLinesOnlyRiseAndHaveNoCarriageReturn) {
    StringSink sink;
    ConsoleOutput out(sink, ProgressStyle::Lines);
    for (const int p : {0, 1, 1, 5, 3, 5, 50, 0, 100, 100}) out.Progress(p);
    EXPECT_EQ(sink.text(), "0%\n1%\n5%\n50%\n100%\n");
}

TEST(ConsoleOutputTest, NothingIsShownOfProgressAfterTheEnd) {
    StringSink sink;
    ConsoleOutput out(sink, ProgressStyle::Lines);
    out.Progress(40);
    out.FinishProgress();
    out.Progress(60);  // a late report from a worker
    EXPECT_EQ(sink.text(), "40%\n");
}

TEST(ConsoleOutputTest, StatusSkipsTheBlinkAndRepeats) {
    StringSink sink;
    ConsoleOutput out(sink, ProgressStyle::Lines);
    for (const char* s : {"Reset", "Reset", "Connecting", "programing", "", "programing", "",
                          "Done", "Stop", "Reset"}) {
        out.Status(s);
    }
    EXPECT_EQ(sink.text(), "Reset\nConnecting\nprograming\nDone\nStop\nReset\n");
}

TEST(ConsoleOutputTest, BarIsRedrawnInPlaceAndSurvivesLinesPrintedMeanwhile) {
    StringSink sink;
    ConsoleOutput out(sink, ProgressStyle::Bar);
    out.Progress(50);
    const std::string bar50 = "\r[" + std::string(20, '#') + std::string(20, ' ') + "] 50%";
    EXPECT_EQ(sink.text(), bar50);

    sink.Clear();
    out.Status("programing");
    // The bar's line is cleared, the text gets a line of its own, the bar comes back below.
    EXPECT_EQ(sink.text(), "\r\033[Kprograming\n" + bar50);

    sink.Clear();
    out.Progress(100);
    out.FinishProgress();
    out.Line("Done");
    EXPECT_EQ(sink.text(), "\r[" + std::string(40, '#') + "] 100%\nDone\n");
}

TEST(ConsoleOutputTest, MessageLines) {
    struct Case {
        const char* text;
        const char* detail;
        const char* line;
    };
    const Case cases[] = {
        {"Done", "", "Done"},
        {"Fail to open serial port!", "Device or resource busy.",
         "Fail to open serial port! Device or resource busy."},
        {"/tmp/x.bin\nwas not found.", "No such file or directory",
         "/tmp/x.bin was not found. No such file or directory"},
        {"Cannot read", "line one\nline two", "Cannot read: line one line two"},
    };
    for (const Case& c : cases) EXPECT_EQ(MessageLine(c.text, c.detail), c.line) << c.text;
}

}  // namespace
}  // namespace tellwick::cli
