// The built tellwick-cli against the simulated device on a pseudo-terminal.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <regex>
#include <string_view>

#include "cli_process.h"
#include "devsim/pty_device.h"
#include "port_probe.h"
#include "protocol/commands.h"
#include "protocol/frame.h"
#include "support/temp_dir.h"
#include "test_files.h"

namespace tellwick::cli::testing {
namespace {

using namespace std::chrono_literals;
using devsim::DeviceOptions;
using devsim::PtyDevice;
using tellwick::testing::TempDir;

// Exit status the tool gives when a run fails at run time; usage mistakes are expected to end with
// 2 instead, as UsageErrorExitsWithTwo and the --timeout nan case check.
constexpr int kFailure = 1;

// Collects, in order, the numbers of the plain percentage lines on stderr; an empty result means
// no progress was reported at all.
std::vector<int> PercentLines(const std::string& err) {
    static const std::regex percent(R"((\d+)%)");
    std::vector<int> values;
    for (const auto& line : Lines(err)) {
        std::smatch m;
        // regex_match needs the whole line to fit, so "42%" gives 42 while a bar line such as
        // "[===] 42%" or a sentence quoting a percentage gives nothing.
        if (std::regex_match(line, m, percent))
            values.push_back(std::stoi(m[1]));
    }
    return values;
}

// The status lines of a whole update, in the order it passes them.
constexpr std::array<std::string_view, 9> kRoad = {
    "Open serial port", "Reset", "Connecting",       "Erase", "Erase done", "Start to program",
    "programing",       "Done",  "Close Serial Port"};

// Orders two status texts by their place in kRoad, so std::is_sorted can check a sequence: "Erase"
// (index 3) comes before "Done" (index 7). A text missing from kRoad compares as kRoad.end() and
// sorts after every known text, so callers filter such lines out first.
bool RoadOrder(const std::string& a, const std::string& b) {
    return std::find(kRoad.begin(), kRoad.end(), a) < std::find(kRoad.begin(), kRoad.end(), b);
}

// Counts the frames the device took from the tool whose command byte matches; the command sits at
// index 2, after the two sync bytes, so a frame of two bytes or fewer is not counted.
std::size_t CountFrames(const PtyDevice& device, std::uint8_t command) {
    const auto frames = device.HostFrames();
    return static_cast<std::size_t>(std::count_if(frames.begin(), frames.end(), [&](const auto& f) {
        return f.size() > 2 && f[2] == command;
    }));
}

// --- Every subcommand ---------------------------------------------------------------

TEST(CliEndToEndTest, VersionPrintsTheDevicesAnswer) {
    DeviceOptions options;
    // The device's version as three numbers; the tool must print them dotted in decimal, so the 10
    // appears as "10".
    options.version = {1, 2, 10};
    PtyDevice device(options);
    const CliResult r = RunCli({"version", "--port", device.path()});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "1.2.10\n");
    // The tool must have let go of the port once it exited.
    EXPECT_TRUE(PortIsFree(device.path()));
}

TEST(CliEndToEndTest, TemperaturePrintsTheDevicesAnswer) {
    // The second case checks that a whole number keeps one decimal: -10.0 must print as "-10.0",
    // not "-10".
    for (const auto& [value, text] : {std::pair{25.5f, "25.5\n"}, std::pair{-10.0f, "-10.0\n"}}) {
        DeviceOptions options;
        options.temperature = value;
        PtyDevice device(options);
        const CliResult r = RunCli({"temperature", "--port", device.path()});
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(r.out, text);
    }
}

TEST(CliEndToEndTest, CalibrateSendsTheValueAndEndsOnTheAcknowledgement) {
    // "-10" is passed straight after the port without "--", so a leading minus must still be read
    // as the value and not as an option.
    for (const auto& [text, value] : {std::pair{"25.5", 25.5f}, std::pair{"-10", -10.0f}}) {
        PtyDevice device;
        const CliResult r = RunCli({"calibrate", "--port", device.path(), text});
        EXPECT_EQ(r.exit_code, 0) << r.err;
        // The success line goes to stderr and is matched exactly as the tool spells it.
        EXPECT_TRUE(Contains(r.err, "Caribration Done\n")) << r.err;
        ASSERT_TRUE(device.last_calibration().has_value()) << text;
        // Exact float comparison: the number the device stored must be the parsed value itself.
        EXPECT_EQ(*device.last_calibration(), value);
    }
}

TEST(CliEndToEndTest, CalibrateRefusesWhatTheDialogRefusesAndSendsNothing) {
    // Trailing letters or a lone dot make the text no number; 1e40 is above the largest float
    // (about 3.4e38) and 1e-50 below the smallest positive float (about 1.4e-45), so both are out
    // of range.
    for (const auto& [text, reason] :
         {std::pair{"abc", "not a valid number"}, std::pair{".", "not a valid number"},
          std::pair{"25.5abc", "not a valid number"}, std::pair{"1e40", "out of range"},
          std::pair{"1e-50", "out of range"}}) {
        PtyDevice device;
        // "--" ends the options, so each text reaches the tool as the value to check.
        const CliResult r = RunCli({"calibrate", "--port", device.path(), "--", text});
        EXPECT_EQ(r.exit_code, kFailure) << text;
        EXPECT_TRUE(Contains(LastLine(r.err), reason)) << r.err;
        // A refused value must leave the device without a single frame from this run.
        EXPECT_EQ(FramesBeforeAProbe(device, device.path()), 0) << text;
    }
}

// The listing rules are tried on a fake sysfs tree (tests/serial); here the program prints
// what this machine has.
TEST(CliEndToEndTest, PortsListsPathTabDescription) {
    // "ports" needs no device, so it lists whatever this machine has, which may be nothing.
    const CliResult r = RunCli({"ports"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    if (r.out.empty())
        GTEST_SKIP() << "this machine has no serial port to list";
    for (const auto& line : Lines(r.out)) {
        // rfind at position 0 returning 0 means the line starts with "/dev/".
        EXPECT_EQ(line.rfind("/dev/", 0), 0u) << line;
        EXPECT_NE(line.find('\t'), std::string::npos) << line;
    }
}

TEST(CliEndToEndTest, UsageErrorExitsWithTwo) {
    // flash without --image must end with 2, and the message must name the missing option.
    const CliResult r = RunCli({"flash", "--port", "/dev/null"});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_TRUE(Contains(r.err, "--image")) << r.err;
}

TEST(CliEndToEndTest, VersionFlag) {
    // The tool's own version, apart from the device version that the "version" subcommand asks
    // for.
    const CliResult r = RunCli({"--version"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "1.0.0.1\n");
}

// --- flash ----------------------------------------------------------------------------

struct FlashCase {
    // With nullptr no --target argument is passed at all.
    const char* target;  // nullptr: the default
    // The target number the device's summary must report for this case.
    int target_byte;
    // Image length in bytes, which sets how many blocks go out.
    std::size_t image_size;
};

// Runs the flash test once for each FlashCase listed in INSTANTIATE_TEST_SUITE_P below.
class CliFlashTest : public ::testing::TestWithParam<FlashCase> {};

TEST_P(CliFlashTest, TheDeviceReceivesTheImageByteForByte) {
    const FlashCase c = GetParam();
    PtyDevice device;
    ImageFile image(c.image_size);
    std::vector<std::string> args = {"flash", "--port", device.path(), "--image", image.path()};
    if (c.target)
        args.insert(args.end(), {"--target", c.target});
    const CliResult r = RunCli(args);
    EXPECT_EQ(r.exit_code, 0) << r.err;

    // The device gives its account of the update on its own; the test waits up to 5 s for it.
    const auto summary = device.WaitForUpdate(5s);
    ASSERT_TRUE(summary.has_value());
    // What the device assembled must equal the file on disk byte for byte.
    EXPECT_EQ(summary->image, image.bytes());
    EXPECT_EQ(summary->target, c.target_byte);
    // The device must have seen no protocol violation during the whole update.
    EXPECT_EQ(summary->violations, 0u);

    // stderr is a pipe: plain "N%" lines that only go up to 100, and no carriage return.
    EXPECT_EQ(r.err.find('\r'), std::string::npos);
    const std::vector<int> percents = PercentLines(r.err);
    ASSERT_FALSE(percents.empty()) << r.err;
    EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end())) << r.err;
    // is_sorted allows equal neighbours, and adjacent_find finding none forbids them, so together
    // they demand a strict rise: 10, 20, 20 fails here.
    EXPECT_EQ(std::adjacent_find(percents.begin(), percents.end()), percents.end()) << r.err;
    // Ending at 100 catches a transfer that rose throughout but stopped short.
    EXPECT_EQ(percents.back(), 100);
    // The status texts as lines, the blink's empty text left out, the "Done" box a line: each
    // once, in the road's order. Every phase shows as it comes, however short (Erase ends as
    // soon as the device answers); only "programing" may not, when the blocks are over before
    // the blink's first tick.
    const auto lines = Lines(r.err);
    std::vector<std::string> shown;
    // Keeps only lines that are status texts; trace, percentage and other lines drop out.
    std::copy_if(lines.begin(), lines.end(), std::back_inserter(shown), [](const auto& line) {
        return std::find(kRoad.begin(), kRoad.end(), line) != kRoad.end();
    });
    EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end(), RoadOrder)) << r.err;
    // With the list sorted in road order, a repeated text would sit next to its twin, so this
    // rules out any text shown twice.
    EXPECT_EQ(std::adjacent_find(shown.begin(), shown.end()), shown.end()) << r.err;
    // Every text of the road but "programing", which may be skipped when the blocks finish before
    // the blink's first tick.
    for (const char* status : {"Open serial port", "Reset", "Connecting", "Erase", "Erase done",
                               "Start to program", "Done", "Close Serial Port"}) {
        EXPECT_NE(std::find(shown.begin(), shown.end(), status), shown.end()) << status;
    }
    // The blink's empty text must not leave an empty line behind.
    EXPECT_EQ(std::find(lines.begin(), lines.end(), ""), lines.end()) << r.err;
    EXPECT_TRUE(PortIsFree(device.path()));
}

// A default-target run of 3000 bytes, a panel run of 129 and an spi run of one byte; at 128 bytes
// per block, as 8192 bytes giving 64 blocks elsewhere implies, 129 bytes needs a second block
// holding one byte.
INSTANTIATE_TEST_SUITE_P(Targets, CliFlashTest,
                         ::testing::Values(FlashCase{nullptr, 0, 3000}, FlashCase{"panel", 1, 129},
                                           FlashCase{"spi", 2, 1}));

TEST(CliEndToEndTest, ProgressBarOnATerminal) {
    PtyDevice device;
    ImageFile image(2000);
    // With stderr on a terminal the tool is expected to draw a bar instead of percentage lines.
    CliProcess process({"flash", "--port", device.path(), "--image", image.path()},
                       /*stderr_on_terminal=*/true);
    const auto r = process.Wait(60s);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->exit_code, 0) << r->err;
    // "\r[" is the bar redrawn over itself on the same line.
    EXPECT_TRUE(Contains(r->err, "\r[")) << r->err;
    // The bar ends at 100% and closes with a newline.
    EXPECT_TRUE(Contains(r->err, "] 100%\n")) << r->err;
    // A plain "50%" line would mean the pipe format reached the terminal.
    EXPECT_FALSE(Contains(r->err, "\n50%\n")) << "no percentage lines on a terminal";
}

// --- Failures -------------------------------------------------------------------------

TEST(CliEndToEndTest, NoSuchPort) {
    ImageFile image(100);
    // A path that does not exist; both flash and a service command must fail on it.
    const std::string missing = "/dev/tellwick-no-such-port";
    for (const auto& args :
         {std::vector<std::string>{"flash", "--port", missing, "--image", image.path()},
          std::vector<std::string>{"version", "--port", missing}}) {
        const CliResult r = RunCli(args);
        EXPECT_EQ(r.exit_code, kFailure);
        // The reason is the last stderr line, carrying the tool's prefix and the missing path.
        EXPECT_TRUE(Contains(LastLine(r.err), "tellwick-cli: ")) << r.err;
        EXPECT_TRUE(Contains(LastLine(r.err), missing)) << r.err;
    }
}

TEST(CliEndToEndTest, PortHeldByAnotherProgram) {
    PtyDevice device;
    // O_NONBLOCK keeps the open from waiting on the line, O_NOCTTY stops the pseudo-terminal
    // becoming this process's controlling terminal, and O_CLOEXEC keeps the descriptor out of the
    // spawned tool.
    const int holder = open(device.path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    // Takes an exclusive non-blocking flock on the port, which the tool's own attempt to hold it
    // then runs into.
    ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
    ImageFile image(100);
    const CliResult r = RunCli({"flash", "--port", device.path(), "--image", image.path()});
    // The lock is released only after the tool has ended, so it was held for the whole run.
    close(holder);
    EXPECT_EQ(r.exit_code, kFailure);
    EXPECT_TRUE(Contains(LastLine(r.err), "Fail to open serial port!")) << r.err;
    EXPECT_TRUE(Contains(LastLine(r.err), device.path())) << r.err;
    // The refused run must not have written a single frame.
    EXPECT_EQ(device.host_frame_count(), 0u);
}

TEST(CliEndToEndTest, RefusedImages) {
    const ImageFile empty(0, "empty");
    // One byte more than the image capacity.
    const ImageFile too_large(kImageCapacity + 1, "large");
    const std::string missing = ::testing::TempDir() + "/tellwick-missing.bin";
    // The process id keeps this folder apart from other test runs sharing the temporary directory.
    const std::string folder =
        ::testing::TempDir() + "/tellwick-folder-" + std::to_string(getpid()) + ".bin";
    std::filesystem::create_directory(folder);
    // Four refusals: an empty file, an oversized file, a missing path, and a directory named like
    // an image.
    for (const std::string& path : {empty.path(), too_large.path(), missing, folder}) {
        PtyDevice device;
        const CliResult r = RunCli({"flash", "--port", device.path(), "--image", path});
        EXPECT_EQ(r.exit_code, kFailure) << path;
        const std::string reason = LastLine(r.err);
        EXPECT_EQ(reason.rfind("tellwick-cli: ", 0), 0u) << r.err;
        // The reason must name the file; only filename() is compared, so the directory part is not
        // checked.
        EXPECT_TRUE(Contains(reason, std::filesystem::path(path).filename().string())) << r.err;
        EXPECT_EQ(FramesBeforeAProbe(device, device.path()), 0) << path;
    }
    // The checks above are EXPECTs, so the loop runs to the end and the folder is removed.
    std::filesystem::remove(folder);
}

// The bytes of a text that a terminal would act on: every control byte but the line ends.
std::string ControlBytes(const std::string& text) {
    // Returns the offending bytes themselves, so an empty result means none were found:
    // "a\tb\x1b\n" gives "\t\x1b".
    std::string found;
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        // Bytes below 0x20 other than newline, tab and carriage return included, count, and so
        // does DEL at 0x7F.
        if ((b < 0x20 && b != '\n') || b == 0x7F)
            found += c;
    }
    return found;
}

TEST(CliEndToEndTest, ControlBytesInAFileOrPortNameReachNoTerminalAndForgeNoLine) {
    const TempDir temp;
    // A terminal title, a cleared screen, and a line that a script would take for the tool's.
    const std::string name = "fw\033]0;x\007\033[2J\ntellwick-cli: done\r.bin";
    // The form the tool must print the name in: each control byte as a two-digit \x escape,
    // newline and carriage return as \n and \r, so the name stays on one line.
    const std::string shown = R"(fw\x1b]0;x\x07\x1b[2J\ntellwick-cli: done\r.bin)";
    const std::string image = temp.path() + "/" + name;
    // An empty file is refused as an image, and the refusal names it.
    std::ofstream(image).close();  // empty: refused, by its name
    const ImageFile usable(100);
    // Reached only by the first case, whose image is refused before anything is sent.
    PtyDevice device;
    const struct {
        const char* what;
        std::vector<std::string> args;
    } cases[] = {
        {"an image file", {"flash", "--port", device.path(), "--image", image}},
        {"a port", {"flash", "--port", temp.path() + "/" + name, "--image", usable.path()}},
        {"a port of a service command", {"version", "--port", temp.path() + "/" + name}},
    };
    for (const auto& c : cases) {
        const CliResult r = RunCli(c.args);
        EXPECT_EQ(r.exit_code, kFailure) << c.what;
        // Nothing a terminal would act on may reach stderr on any line.
        EXPECT_EQ(ControlBytes(r.err), "") << c.what << ": " << r.err;
        // The escaped path must appear in the final reason line.
        EXPECT_TRUE(Contains(LastLine(r.err), temp.path() + "/" + shown))
            << c.what << ": " << r.err;
        // The newline in the name must not start a stderr line that reads like the tool's own.
        for (const auto& line : Lines(r.err))
            EXPECT_NE(line.rfind("tellwick-cli: done", 0), 0u) << c.what << ": " << r.err;
    }
    // No case may have sent a frame to the device.
    EXPECT_EQ(device.host_frame_count(), 0u);
}

TEST(CliEndToEndTest, TimeoutAgainstASilentDevice) {
    DeviceOptions options;
    // The device answers nothing, so the tool's waits run into their limits.
    options.silent = true;
    PtyDevice device(options);
    ImageFile image(1000);

    const auto start = std::chrono::steady_clock::now();
    // A one-second limit for the whole flash.
    const CliResult flash =
        RunCli({"flash", "--port", device.path(), "--image", image.path(), "--timeout", "1"});
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(flash.exit_code, kFailure);
    EXPECT_TRUE(Contains(LastLine(flash.err), "time-out")) << flash.err;
    // The reason names the phase the update stood at; Reset here, since no first reply came.
    EXPECT_TRUE(Contains(LastLine(flash.err), "Reset")) << flash.err;
    // A time-out stops the update the way Stop does, shown by its own "Stop" line.
    EXPECT_TRUE(Contains(flash.err, "\nStop\n")) << "stopped as Stop does:\n" << flash.err;
    EXPECT_TRUE(PercentLines(flash.err).empty()) << "no block went out:\n" << flash.err;
    // The lower bound shows the limit was honoured, the upper one that the tool did not hang past
    // it.
    EXPECT_GE(took, 1s);
    EXPECT_LT(took, 10s);
    // At least one reset request reached the device before the time-out.
    EXPECT_GT(CountFrames(device, command::kResetRequest), 0u);
    EXPECT_TRUE(PortIsFree(device.path()));

    for (const char* query : {"version", "temperature"}) {
        // Service commands take a fractional limit of half a second.
        const CliResult r = RunCli({query, "--port", device.path(), "--timeout", "0.5"});
        EXPECT_EQ(r.exit_code, kFailure) << query;
        EXPECT_TRUE(Contains(LastLine(r.err), "time-out")) << r.err;
        // Nothing goes to stdout when no answer came.
        EXPECT_EQ(r.out, "") << query;
    }
}

TEST(CliEndToEndTest, LineDroppedMidTransfer) {
    DeviceOptions options;
    // The device drops the line after the third block; 5000 bytes make 40 blocks at 128 each, so
    // the loss lands mid-transfer.
    options.drop_line_after_block = 3;
    PtyDevice device(options);
    ImageFile image(5000);
    const CliResult r = RunCli({"flash", "--port", device.path(), "--image", image.path()});
    EXPECT_EQ(r.exit_code, kFailure);
    // The reason must say the line was lost and name the port.
    EXPECT_TRUE(Contains(LastLine(r.err), "lost")) << r.err;
    EXPECT_TRUE(Contains(LastLine(r.err), device.path())) << r.err;
}

TEST(CliEndToEndTest, DoneBeforeTheWholeImageIsADeviceViolation) {
    DeviceOptions options;
    // A silent device, so that the test alone decides what the tool hears.
    options.silent = true;
    PtyDevice device(options);
    ImageFile image(1000);
    CliProcess process({"flash", "--port", device.path(), "--image", image.path()});
    // Waits for the tool's first frame, so the notice arrives once the update has begun.
    ASSERT_TRUE(device.WaitForHostFrames(1, 10s));
    std::array<std::uint8_t, 8> done{};
    // Builds a DoneNotice with no payload into the 8-byte buffer; n is the frame's real length,
    // and only those n bytes are sent.
    const std::size_t n = BuildStandardFrame(command::kDoneNotice, {}, done);
    device.SendRaw({done.begin(), done.begin() + static_cast<std::ptrdiff_t>(n)});
    const auto r = process.Wait(20s);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->exit_code, kFailure);
    // 1000 bytes make 8 blocks; none was accepted, so the early notice is reported with 0 of 8.
    EXPECT_TRUE(Contains(LastLine(r->err), "The device reported Done after 0 of 8 blocks."))
        << r->err;
    EXPECT_TRUE(PortIsFree(device.path()));
}

class CliSignalTest : public ::testing::TestWithParam<int> {};

TEST_P(CliSignalTest, SignalDuringAFlashStopsTheUpdateAndReleasesThePort) {
    PtyDevice device;
    // 64 KiB make 512 blocks, long enough for the signal to land mid-transfer.
    ImageFile image(64 * 1024);
    // --trace writes a " > " line per frame sent, which the checks below count.
    CliProcess process({"--trace", "flash", "--port", device.path(), "--image", image.path()});
    // Waits for the 3% line, so blocks are already on their way when the signal comes.
    ASSERT_TRUE(
        process.WaitForStderr([](const std::string& err) { return Contains(err, "\n3%\n"); }, 30s))
        << process.err();
    process.Signal(GetParam());
    const auto r = process.Wait(10s);
    ASSERT_TRUE(r.has_value()) << "no exit after the signal:\n" << process.err();
    EXPECT_EQ(r->exit_code, kFailure);
    // sigabbrev_np gives the name without its SIG prefix, "INT" for SIGINT, so the line reads
    // "interrupted by SIGINT".
    EXPECT_EQ(LastLine(r->err), std::string("tellwick-cli: interrupted by SIG") +
                                    sigabbrev_np(GetParam()) +
                                    ": the update was stopped and the port closed");

    // Stopped as Stop does, then closed; a frame in flight when "Stop" was shown may still
    // go out, nothing after it.
    const auto lines = Lines(r->err);
    // The "Stop" line splits the trace into before and after the stop.
    const auto stop = std::find(lines.begin(), lines.end(), "Stop");
    ASSERT_NE(stop, lines.end()) << r->err;
    const auto sent_after_stop = std::count_if(stop, lines.end(), [](const std::string& line) {
        return line.find(" > ") != std::string::npos;
    });
    // At most the one frame in flight may be traced after Stop.
    EXPECT_LE(sent_after_stop, 1);
    // The port is closed after the stop, not before it.
    EXPECT_NE(std::find(stop, lines.end(), "Close Serial Port"), lines.end()) << r->err;
    const std::vector<int> percents = PercentLines(r->err);
    // adjacent_find with greater_equal finds the first pair that does not rise; none means a
    // strict rise, so a 0% shown after Stop or any repeat is caught.
    EXPECT_TRUE(std::adjacent_find(percents.begin(), percents.end(), std::greater_equal<>()) ==
                percents.end())
        << "the percentages only rise, the Stop's 0% is not shown:\n"
        << r->err;

    // Every frame traced as sent reached the device whole, and nothing followed.
    const auto sent = std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
        return line.find(" > ") != std::string::npos;
    });
    // The device reads on a thread of its own, which may not have taken the last frame yet
    // when the tool has ended.
    EXPECT_TRUE(device.WaitForHostFrames(static_cast<std::size_t>(sent), 10s));
    const auto received = device.host_frame_count();
    // Exact match: no traced frame was lost and none went out untraced.
    EXPECT_EQ(static_cast<std::uint64_t>(sent), received);
    EXPECT_EQ(device.violations(), 0u) << ::testing::PrintToString(device.violation_texts());
    EXPECT_TRUE(PortIsFree(device.path()));
    // Checked once more through FramesBeforeAProbe: the count must still equal what was received
    // above.
    EXPECT_EQ(FramesBeforeAProbe(device, device.path()), static_cast<long long>(received));
}

// The name generator turns each signal into its abbreviation, so the cases are named INT, TERM and
// HUP instead of 0, 1 and 2.
INSTANTIATE_TEST_SUITE_P(Signals, CliSignalTest, ::testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

// --- --trace --------------------------------------------------------------------------

TEST(CliEndToEndTest, TraceNamesTheMessagesOfAVersionQuery) {
    PtyDevice device;
    // --trace after the subcommand must work as well as before it.
    const CliResult r = RunCli({"version", "--port", device.path(), "--trace"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // A trace line: seconds with three decimals, ">" for sent, the message name, then the frame in
    // upper-case hex.
    static const std::regex sent(R"(\d+\.\d{3} > VersionRequest AA BB 88 01 00 98)");
    // The reply is named by the request it answers; its last byte is matched as any hex pair.
    static const std::regex received(
        R"(\d+\.\d{3} < StatusReply\[VersionRequest\] AA BB 0F 00 04 88 01 02 0A [0-9A-F]{2})");
    const auto lines = Lines(r.err);
    // Exactly one request and one reply: the query was neither repeated nor answered twice.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const auto& l) { return std::regex_match(l, sent); }),
              1)
        << r.err;
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const auto& l) { return std::regex_match(l, received); }),
              1)
        << r.err;
}

TEST(CliEndToEndTest, TraceNamesTheMessagesOfAnUpdate) {
    PtyDevice device;
    ImageFile image(200);
    const CliResult r =
        RunCli({"--trace", "flash", "--port", device.path(), "--image", image.path()});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // Counts trace lines per direction and name, such as "> ProgramBlock".
    std::map<std::string, int> named;
    // A line counts only when the whole of it fits: time, direction, a name without spaces, and at
    // least one hex byte.
    static const std::regex trace(R"(\d+\.\d{3} ([<>]) (\S+)( [0-9A-F]{2})+)");
    for (const auto& line : Lines(r.err)) {
        std::smatch m;
        if (std::regex_match(line, m, trace))
            ++named[m[1].str() + " " + m[2].str()];
    }
    // Minimum counts for one update of a 200-byte image, which takes two blocks.
    const std::map<std::string, int> expected_at_least = {
        {"> ResetRequest", 1},
        {"> SelectTarget", 1},
        {"> EraseRequest", 1},
        {"> EraseDoneAck", 1},
        {"> ProgramHeader", 1},
        {"> ProgramBlock", 2},
        {"< StatusReply[ResetRequest]", 1},
        {"< StatusReply[SelectTarget]", 1},
        {"< StatusReply[EraseRequest]", 1},
        {"< ReadyNotice", 1},
        {"< StatusReply[ProgramHeader]", 1},
        {"< StatusReply[ProgramBlock]", 2},
        {"< DoneNotice", 1},
    };
    for (const auto& [name, count] : expected_at_least) {
        EXPECT_GE(named[name], count) << name << "\n" << r.err;
    }
    // These two must match exactly: one erase acknowledgement, and two blocks with no resend.
    EXPECT_EQ(named["> EraseDoneAck"], 1);
    EXPECT_EQ(named["> ProgramBlock"], 2);
    // Each message the device counted is traced as often as it arrived.
    const auto summary = device.WaitForUpdate(5s);
    ASSERT_TRUE(summary.has_value());
    // The device's own tally per message must equal the traced count, so no frame is traced twice
    // or not at all.
    for (const auto& [name, count] : summary->frames) {
        EXPECT_EQ(named["> " + name], static_cast<int>(count)) << name;
    }
}

// --- A device that lies: the exit status rests on what the device did -------------------

// 64 blocks; the device accepts 0 to 39, answers block 40 with a jump back to block 0 and
// sends DoneNotice on the 64th block it receives, so the percentage has long reached 100%.
// The jump back made blocks 0 to 39 owed again: 0 to 22 came again before the notice.
TEST(CliLyingDeviceTest, DoneAfterAJumpBackIsAViolation) {
    DeviceOptions options;
    // ResendTo{0, 40}: the device answers block 40 by asking for block 0 again.
    options.resend_to = DeviceOptions::ResendTo{0, 40};
    options.done_after_blocks = 64;
    PtyDevice device(options);
    ImageFile image(8192);
    // --json adds the run's record on stdout.
    const CliResult r =
        RunCli({"flash", "--port", device.path(), "--image", image.path(), "--json"});
    EXPECT_EQ(r.exit_code, kFailure) << r.err;
    // Blocks 0 to 39 are 40 frames and block 40 the 41st, so the 64th frame is the 23rd after the
    // jump, block 22: 23 blocks, 0 to 22, count as accepted.
    EXPECT_EQ(Reason(r),
              "The device reported Done after 23 of 64 blocks. The firmware was not completely "
              "written; run the update again.");
    // The percentage reached 100 anyway, so only the block count catches this.
    EXPECT_EQ(PercentLines(r.err).back(), 100) << "the percentage alone would have passed it";
    EXPECT_TRUE(Contains(r.out, R"j("result":"failure")j")) << r.out;
    // The record counts 64 blocks, 23 accepted and the one resend.
    EXPECT_TRUE(Contains(r.out, R"j("blocks":64,"blocks_accepted":23,"resends":1,)j"
                                R"j("stray_acceptances":0,)j"))
        << r.out;
    EXPECT_TRUE(PortIsFree(device.path()));
}

// A jump back that the device follows to the end with its DoneNotice is an honest update.
TEST(CliLyingDeviceTest, JumpsBackAndRepeatsThatEndInDoneSucceed) {
    DeviceOptions options;
    options.resend_to = DeviceOptions::ResendTo{0, 40};
    // Adds repeats of the same block and jumps back at the given rates; the update must still
    // complete.
    options.resend_same_rate = 0.2;
    options.resend_back_rate = 0.2;
    PtyDevice device(options);
    ImageFile image(8192);
    const CliResult r = RunCli({"flash", "--port", device.path(), "--image", image.path()});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    const auto summary = device.WaitForUpdate(5s);
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->image, image.bytes());
    // More resends than the one fixed jump back.
    EXPECT_GT(summary->resends, 1u);
}

TEST(CliLyingDeviceTest, AResendPastTheEndEndsTheCommandAtOnce) {
    // 64 is the first index past the last block (0 to 63) of an 8192-byte image; 65534 and 65535
    // sit at the top of the 16-bit range.
    for (const std::uint16_t asked : {64, 65534, 65535}) {
        DeviceOptions options;
        // At block 10 the device asks for the out-of-range block.
        options.resend_to = DeviceOptions::ResendTo{asked, 10};
        PtyDevice device(options);
        ImageFile image(8192);
        const auto start = std::chrono::steady_clock::now();
        const CliResult r = RunCli({"flash", "--port", device.path(), "--image", image.path()});
        EXPECT_EQ(r.exit_code, kFailure) << r.err;
        EXPECT_EQ(Reason(r), "The device asked for block " + std::to_string(asked) +
                                 ", but the image has 64 blocks (0 to 63). The firmware was not "
                                 "completely written; run the update again.");
        // At once: no wait for a DoneNotice that an honest device would not send.
        EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
        // Blocks 0 to 10 went out, 11 frames, and nothing after the request past the end.
        EXPECT_EQ(CountFrames(device, command::kProgramBlock), 11u) << asked;
        EXPECT_TRUE(PortIsFree(device.path()));
    }
}

// No --timeout: the default deadline follows the image size. The test shortens it; the
// deadline itself is what --help prints.
TEST(CliLyingDeviceTest, ASilentDeviceEndsAtTheDefaultDeadline) {
    DeviceOptions options;
    options.silent = true;
    PtyDevice device(options);
    // A one-byte image makes a single block and the smallest default deadline.
    ImageFile image(1);
    const auto start = std::chrono::steady_clock::now();
    // The environment value multiplies the default deadline: 60.16 s times 0.02 gives 1.2032 s.
    const CliResult r = RunCli({"flash", "--port", device.path(), "--image", image.path()}, 60s,
                               WithEnv({"TELLWICK_CLI_DEFAULT_DEADLINE_SCALE=0.02"}));
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(r.exit_code, kFailure);
    // 60.16 s for one block, shortened fiftyfold.
    EXPECT_EQ(Reason(r),
              "time-out: the update did not finish within the default deadline of 1.2032 s for "
              "1 block (it stood at Reset, waiting for the answer to the reset request); it was "
              "stopped");
    // The run lasted at least the scaled deadline.
    EXPECT_GE(took, 1200ms);
    EXPECT_LT(took, 20s);
    EXPECT_TRUE(PortIsFree(device.path()));
}

TEST(CliLyingDeviceTest, ATemperatureThatIsNoNumberIsAFailure) {
    // NaN and both infinities are floats but no valid temperature.
    for (const float value :
         {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
          -std::numeric_limits<float>::infinity()}) {
        DeviceOptions options;
        options.temperature = value;
        PtyDevice device(options);
        const CliResult r = RunCli({"temperature", "--port", device.path()});
        EXPECT_EQ(r.exit_code, kFailure) << value;
        EXPECT_TRUE(Reason(r).starts_with("the device reported no valid temperature")) << r.err;
        // A rejected temperature prints nothing on stdout.
        EXPECT_EQ(r.out, "") << value;
    }
}

TEST(CliLyingDeviceTest, OutputThatCannotBeWrittenIsAFailure) {
    PtyDevice device;
    const struct {
        std::vector<std::string> args;
        // Where the child's stdout or stderr goes for this case.
        SpawnOptions spawn;
        const char* reason;
    } cases[] = {
        {{"version", "--port", device.path()},
         StdoutTo("/dev/full"),
         "cannot write to standard output: No space left on device"},
        {{"temperature", "--port", device.path()},
         StdoutClosed(),
         "cannot write to standard output: Bad file descriptor"},
        {{"ports"}, StdoutClosed(), nullptr},
        {{"--help"}, StdoutTo("/dev/full"), "cannot write to standard output"},
    };
    // Writes to /dev/full fail with "No space left on device", to a closed stdout with "Bad file
    // descriptor".
    for (const auto& c : cases) {
        const CliResult r = RunCli(c.args, 60s, c.spawn);
        EXPECT_EQ(r.exit_code, kFailure) << c.args[0];
        // For "ports" only the failing status is checked, not the reason.
        if (c.reason) {
            EXPECT_EQ(Reason(r), c.reason) << r.err;
        }
    }
    // stderr unwritable: the record on stdout says why the run failed.
    const CliResult r =
        RunCli({"version", "--port", device.path(), "--json"}, 60s, StderrTo("/dev/full"));
    // With stderr unwritable the reason cannot go there; the JSON record on stdout carries it with
    // the device's version.
    EXPECT_EQ(r.exit_code, kFailure);
    EXPECT_TRUE(Contains(r.out, R"j("result":"failure","reason":"cannot write to standard error: )j"
                                R"j(No space left on device","version":"1.2.10")j"))
        << r.out;
}

TEST(CliEndToEndTest, TimeoutRefusesNaNAndTakesNoLimit) {
    PtyDevice device;
    ImageFile image(200);
    // "nan" is a usage error: it ends with 2 and sends no frame.
    const CliResult nan =
        RunCli({"flash", "--port", device.path(), "--image", image.path(), "--timeout", "nan"});
    EXPECT_EQ(nan.exit_code, 2);
    EXPECT_EQ(device.host_frame_count(), 0u);
    // Zero, a limit beyond any run, and a value beyond double range must all be accepted, and the
    // update runs to its end.
    for (const char* limit : {"0", "9.3e9", "1e400"}) {
        const CliResult r =
            RunCli({"flash", "--port", device.path(), "--image", image.path(), "--timeout", limit});
        EXPECT_EQ(r.exit_code, 0) << limit << "\n" << r.err;
    }
}

TEST(CliEndToEndTest, JsonRecordOfAFlashWithItsVersion) {
    DeviceOptions options;
    options.version = {3, 1, 4};
    PtyDevice device(options);
    ImageFile image(1000);
    // --json before the subcommand; --read-version adds the device's version to the record.
    const CliResult r = RunCli({"--json", "flash", "--port", device.path(), "--image", image.path(),
                                "--target", "panel", "--read-version"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    const auto summary = device.WaitForUpdate(5s);
    ASSERT_TRUE(summary);
    // The record is a single line.
    ASSERT_EQ(Lines(r.out).size(), 1u) << r.out;
    // Port, image path, crc16 and seconds are captured to compare below; 1000 bytes give 8 blocks.
    const std::regex record(
        R"j(\{"port":"([^"]+)","command":"flash","result":"success","reason":"",)j"
        R"j("target":"panel","image":"([^"]+)","size":1000,"crc16":(\d+),"blocks":8,)j"
        R"j("blocks_accepted":8,"resends":0,"stray_acceptances":0,"seconds":(\d+\.\d{3}),"version":"3\.1\.4"\}\n)j");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(r.out, m, record)) << r.out;
    EXPECT_EQ(m[1], device.path());
    EXPECT_EQ(m[2], image.path());
    // The CRC in the record must equal the one the device computed over what it received.
    EXPECT_EQ(std::stoi(m[3]), summary->image_crc);
    EXPECT_GT(std::stod(m[4]), 0.0);
}

TEST(CliEndToEndTest, JsonRecordOfEachServiceCommand) {
    PtyDevice device;
    const struct {
        std::vector<std::string> args;
        const char* fields;
    } cases[] = {
        {{"version"},
         R"j("command":"version","result":"success","reason":"","version":"1.2.10"})j"},
        {{"temperature"},
         R"j("command":"temperature","result":"success","reason":"","temperature":25.5})j"},
        {{"calibrate", "-10"},
         R"j("command":"calibrate","result":"success","reason":"","calibration":-10})j"},
    };
    for (const auto& c : cases) {
        // Global --json first, then the subcommand and port, then the rest, such as the
        // calibration value.
        std::vector<std::string> args = {"--json", c.args[0], "--port", device.path()};
        args.insert(args.end(), c.args.begin() + 1, c.args.end());
        const CliResult r = RunCli(args);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        // The whole of stdout is one record with the port first and a closing newline; the
        // calibration shows as -10 without decimals.
        EXPECT_EQ(r.out, "{\"port\":\"" + device.path() + "\"," + c.fields + "\n");
    }
}

}  // namespace
}  // namespace tellwick::cli::testing
