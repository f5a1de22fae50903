// tellwick-cli with a standard error that takes nothing (a terminal stopped with Ctrl-S): the
// update, its deadline and a signal go on regardless, the record still comes out on stdout,
// and the output that had to be dropped is counted once the terminal takes output again.
#include <signal.h>

#include <gtest/gtest.h>

#include <regex>

#include "cli_process.h"
#include "devsim/pty_device.h"
#include "support/stopped_terminal.h"
#include "test_files.h"

namespace tellwick::cli::testing {
namespace {

using namespace std::chrono_literals;
using devsim::DeviceOptions;
using devsim::PtyDevice;
using tellwick::testing::StoppedTerminal;

std::vector<std::string> FlashArgs(const PtyDevice& device, const ImageFile& image) {
    return {"--trace", "--json", "flash", "--port", device.path(), "--image", image.path()};
}

TEST(StalledConsoleTest, TheDeadlineEndsTheUpdateAndTheRecordComesOut) {
    DeviceOptions options;
    options.no_done = true;  // every block accepted, and the update never ends by itself
    PtyDevice device(options);
    ImageFile image(8 * 1024);
    StoppedTerminal terminal;
    std::vector<std::string> args = FlashArgs(device, image);
    args.insert(args.end(), {"--timeout", "5"});
    CliProcess process(args, StderrTo(terminal.path()));

    const auto r = process.Wait(20s);
    ASSERT_TRUE(r.has_value()) << "still running with its standard error stopped";
    EXPECT_EQ(r->exit_code, 1);
    EXPECT_TRUE(Contains(r->out,
                         "\"result\":\"failure\",\"reason\":\"time-out: the update did "
                         "not finish within 5 s (every block was accepted"))
        << r->out;
    EXPECT_TRUE(Contains(r->out, "\"blocks_accepted\":64,")) << r->out;
    EXPECT_TRUE(PortIsFree(device.path()));
}

TEST(StalledConsoleTest, ASignalStopsTheUpdateAndTheRecordComesOut) {
    PtyDevice device;
    ImageFile image(64 * 1024);
    StoppedTerminal terminal;
    CliProcess process(FlashArgs(device, image), StderrTo(terminal.path()));
    // A few blocks in: the header, the erase and the first blocks have gone out.
    ASSERT_TRUE(device.WaitForHostFrames(20, 20s)) << "the update never got going";
    process.Signal(SIGTERM);

    const auto r = process.Wait(10s);
    ASSERT_TRUE(r.has_value()) << "still running after SIGTERM with its standard error stopped";
    EXPECT_EQ(r->exit_code, 1);
    EXPECT_TRUE(Contains(r->out, "\"result\":\"failure\",\"reason\":\"interrupted by SIGTERM"))
        << r->out;
    EXPECT_TRUE(PortIsFree(device.path()));
}

TEST(StalledConsoleTest, OutputDroppedMeanwhileIsCountedOnceTheTerminalTakesOutputAgain) {
    PtyDevice device;
    ImageFile image(64 * 1024);
    StoppedTerminal terminal;
    CliProcess process(FlashArgs(device, image), StderrTo(terminal.path()));
    // Some 400 traced blocks are far more than the tool holds for a terminal that takes
    // nothing: a good part of the trace has been dropped by now.
    ASSERT_TRUE(device.WaitForHostFrames(400, 30s)) << "the update stood still";
    terminal.Resume();

    const std::regex dropped(
        R"(\ntellwick-cli: ([0-9]+) lines \(([0-9]+) bytes\) of output were dropped: )"
        R"(standard error took nothing\n)");
    ASSERT_TRUE(terminal.ReadUntil(
        [&](const std::string& text) {
            return std::regex_search(text, dropped) && Contains(text, "Close Serial Port\n");
        },
        30s))
        << terminal.text();
    const auto r = process.Wait(10s);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->exit_code, 0);
    EXPECT_TRUE(Contains(r->out, "\"result\":\"success\"")) << r->out;
    std::smatch m;
    std::regex_search(terminal.text(), m, dropped);
    EXPECT_GT(std::stoul(m[1]), 100u);
    EXPECT_GT(std::stoul(m[2]), std::stoul(m[1]));
    // What came after the loss is whole: the last lines of the update follow the count.
    EXPECT_LT(terminal.text().find(m[0]), terminal.text().rfind("Close Serial Port\n"));
}

}  // namespace
}  // namespace tellwick::cli::testing
