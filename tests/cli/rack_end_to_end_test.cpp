// tellwick-cli flash on several ports at once, against tellwick-devsim --devices.
#include <signal.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "cli_process.h"
#include "support/child_process.h"
#include "support/temp_dir.h"
#include "test_files.h"

namespace tellwick::cli::testing {
namespace {

using namespace std::chrono_literals;
using tellwick::testing::ChildProcess;
using tellwick::testing::StderrInherited;

// tellwick-devsim with `devices` devices; their paths are read at once.
class Devsim {
public:
    Devsim(int devices, std::vector<std::string> options) {
        options.insert(options.end(), {"--devices", std::to_string(devices), "--erase-ms", "10",
                                       "--image-out", dir_.path() + "/image"});
        process_.emplace(TELLWICK_DEVSIM_PATH, options, StderrInherited());
        for (int i = 0; i < devices; ++i) paths_.push_back(process_->ReadLine());
    }
    ~Devsim() { process_.reset(); }
    const std::vector<std::string>& paths() const { return paths_; }
    // The image that device `index` received last; empty when none.
    std::vector<std::uint8_t> Received(std::size_t index) const {
        const std::string file =
            dir_.path() + "/image" + (paths_.size() > 1 ? "." + std::to_string(index) : "");
        std::ifstream in(file, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    // The device's JSON line for an update, which it prints once the DoneNotice has gone out.
    std::string NextSummary() { return process_->ReadLine(20s); }

private:
    tellwick::testing::TempDir dir_;
    std::optional<ChildProcess> process_;
    std::vector<std::string> paths_;
};

std::vector<std::string> FlashArgs(const std::vector<std::string>& ports, const ImageFile& image) {
    std::vector<std::string> args = {"flash", "--image", image.path()};
    for (const auto& port : ports) args.insert(args.end(), {"--port", port});
    return args;
}

// The summary table's row of `port`, or empty.
std::string SummaryRow(const std::string& err, const std::string& port) {
    for (const auto& line : Lines(err)) {
        if (line.rfind(port + "  ", 0) == 0)
            return line;
    }
    return {};
}

TEST(RackEndToEndTest, FourDevicesAtOnceEachReceiveTheImageByteForByte) {
    Devsim devsim(4, {});
    ImageFile image(3000);
    std::vector<std::string> args = FlashArgs(devsim.paths(), image);
    args.push_back("--json");
    const CliResult r = RunCli(args);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // One record per port, in the order named.
    const auto records = Lines(r.out);
    ASSERT_EQ(records.size(), 4u) << r.out;
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_NE(devsim.NextSummary(), "");
    }
    for (std::size_t i = 0; i < 4; ++i) {
        const std::string& port = devsim.paths()[i];
        EXPECT_EQ(devsim.Received(i), image.bytes()) << port;
        EXPECT_TRUE(PortIsFree(port)) << port;
        // Not a terminal: lines per port for its phases, its tenths and its end. ("programing"
        // is left out: it shows on the timer's second tick in Programming, which 24 blocks on
        // an idle machine may not last.)
        for (const char* line : {": Reset", ": 50%", ": 100%", ": done"}) {
            const auto lines = Lines(r.err);
            EXPECT_NE(std::find(lines.begin(), lines.end(), port + line), lines.end())
                << port << line << "\n"
                << r.err;
        }
        EXPECT_TRUE(Contains(SummaryRow(r.err, port), " ok ")) << r.err;
        EXPECT_TRUE(Contains(records[i], "{\"port\":\"" + port +
                                             "\",\"command\":\"flash\","
                                             "\"result\":\"success\""))
            << records[i];
        EXPECT_TRUE(Contains(records[i], "\"blocks_accepted\":24,")) << records[i];
    }
    EXPECT_EQ(r.err.find('\r'), std::string::npos);
}

TEST(RackEndToEndTest, OnATerminalEachPortHasOneLineRedrawnInPlace) {
    Devsim devsim(2, {});
    ImageFile image(1000);
    CliProcess process(FlashArgs(devsim.paths(), image), /*stderr_on_terminal=*/true);
    const auto r = process.Wait(60s);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->exit_code, 0) << r->err;
    EXPECT_TRUE(Contains(r->err, "\033[2A\r\033[K" + devsim.paths()[0])) << r->err;
    EXPECT_TRUE(Contains(r->err, "\033[1A\r\033[K" + devsim.paths()[1])) << r->err;
    EXPECT_TRUE(Contains(r->err, "] 100%  done")) << r->err;
    EXPECT_FALSE(Contains(r->err, ": 50%\n")) << "no progress lines on a terminal";
}

struct FaultCase {
    const char* name;
    std::vector<std::string> devsim_options;
    const char* reason;    // part of the failed port's reason
    bool terminal_stays;   // false: the device closed its terminal, which is gone
    bool no_port = false;  // the faulty port is a path where no terminal is
};

class RackFaultTest : public ::testing::TestWithParam<FaultCase> {};

TEST_P(RackFaultTest, OneFaultyDeviceFailsAloneWhileTheOtherThreeSucceed) {
    Devsim good(3, {});
    std::optional<Devsim> faulty;
    std::string faulty_port = ::testing::TempDir() + "no-terminal-here-" + std::to_string(getpid());
    if (!GetParam().no_port) {
        faulty.emplace(1, GetParam().devsim_options);
        faulty_port = faulty->paths()[0];
    }
    std::vector<std::string> ports = good.paths();
    ports.insert(ports.begin() + 1, faulty_port);  // not the last, not the first
    ImageFile image(5000);                         // 40 blocks
    std::vector<std::string> args = FlashArgs(ports, image);
    args.insert(args.end(), {"--timeout", "6", "--json"});
    const CliResult r = RunCli(args);

    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_EQ(LastLine(r.err), "tellwick-cli: 1 of 4 ports failed: " + faulty_port);
    const std::string failed_row = SummaryRow(r.err, faulty_port);
    EXPECT_TRUE(Contains(failed_row, "FAILED")) << r.err;
    EXPECT_TRUE(Contains(failed_row, GetParam().reason)) << r.err;
    // The failed port's record, in its place among the others, carries the same reason.
    const auto records = Lines(r.out);
    ASSERT_EQ(records.size(), 4u) << r.out;
    EXPECT_TRUE(Contains(records[1], "{\"port\":\"" + faulty_port +
                                         "\",\"command\":\"flash\",\"result\":\"failure\","
                                         "\"reason\":\""))
        << records[1];
    EXPECT_TRUE(Contains(records[1], GetParam().reason)) << records[1];
    for (const std::size_t i : {0, 2, 3}) {
        EXPECT_TRUE(Contains(records[i], "\"port\":\"" + ports[i] + "\"")) << records[i];
        EXPECT_TRUE(Contains(records[i], "\"result\":\"success\"")) << records[i];
    }
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_NE(good.NextSummary(), "");
    }
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(good.Received(i), image.bytes()) << good.paths()[i];
        EXPECT_TRUE(Contains(SummaryRow(r.err, good.paths()[i]), " ok ")) << r.err;
        EXPECT_TRUE(PortIsFree(good.paths()[i])) << good.paths()[i];
    }
    if (faulty && GetParam().terminal_stays) {
        EXPECT_TRUE(PortIsFree(faulty_port));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, RackFaultTest,
    ::testing::Values(
        FaultCase{"Silent", {"--silent"}, "time-out", true},
        FaultCase{"LineDropped", {"--drop-after-block", "3"}, "lost", false},
        FaultCase{"LyingDevice",
                  {"--done-after", "10"},
                  "The device reported Done after 10 of 40 blocks.",
                  true},
        FaultCase{"PortThatCannotBeOpened", {}, ": No such file or directory.", false, true}),
    [](const auto& info) { return std::string(info.param.name); });

// An image that cannot be used is refused once, before any port is opened: every port fails
// with the image's reason, in the summary and in its record.
TEST(RackEndToEndTest, ARefusedImageFailsEveryPortWithTheImagesReasonInItsRecord) {
    struct Refusal {
        const char* name;
        std::size_t size;    // of the image file
        bool missing;        // no file at all
        const char* reason;  // after the image's path
    };
    const Refusal refusals[] = {
        {"missing", 100, true, " was not found. No such file or directory"},
        {"empty", 0, false, " is empty. A firmware image holds at least one byte."},
    };
    for (const auto& refusal : refusals) {
        SCOPED_TRACE(refusal.name);
        Devsim devsim(2, {});
        ImageFile image(refusal.size);
        std::string path = image.path();
        if (refusal.missing)
            path += ".gone";
        std::vector<std::string> args = {"flash", "--image", path, "--json"};
        for (const auto& port : devsim.paths()) args.insert(args.end(), {"--port", port});
        const CliResult r = RunCli(args);
        EXPECT_EQ(r.exit_code, 1) << r.err;
        const std::string reason = path + refusal.reason;
        const auto records = Lines(r.out);
        ASSERT_EQ(records.size(), 2u) << r.out;
        for (std::size_t i = 0; i < 2; ++i) {
            const std::string& port = devsim.paths()[i];
            EXPECT_EQ(records[i],
                      "{\"port\":\"" + port +
                          "\",\"command\":\"flash\",\"result\":\"failure\","
                          "\"reason\":\"" +
                          reason + "\",\"target\":\"main\",\"image\":\"" + path +
                          "\",\"size\":0,\"crc16\":0,\"blocks\":0,\"blocks_accepted\":0,"
                          "\"resends\":0,\"stray_acceptances\":0,\"seconds\":0.000}");
            EXPECT_TRUE(Contains(SummaryRow(r.err, port), "FAILED")) << r.err;
            EXPECT_TRUE(Contains(SummaryRow(r.err, port), reason)) << r.err;
            EXPECT_TRUE(PortIsFree(port)) << port;
            EXPECT_TRUE(devsim.Received(i).empty()) << port;
        }
        EXPECT_EQ(LastLine(r.err), "tellwick-cli: 2 of 2 ports failed: " + devsim.paths()[0] +
                                       ", " + devsim.paths()[1]);
    }
}

TEST(RackEndToEndTest, ProbeListsThePortsWhoseDeviceAnswersWithTheirVersion) {
    Devsim answering(2, {"--version-answer", "3.1.4"});
    Devsim silent(1, {"--silent"});
    const std::vector<std::string> ports = {answering.paths()[0], silent.paths()[0],
                                            answering.paths()[1]};
    const auto start = std::chrono::steady_clock::now();
    const CliResult r = RunCli(
        {"probe", "--port", ports[0], "--port", ports[1], "--port", ports[2], "--timeout", "1"});
    // The ports wait for their answers at once, not one after another.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, ports[0] + "\t3.1.4\n" + ports[2] + "\t3.1.4\n");
    EXPECT_TRUE(Contains(r.err, ports[1] + ": time-out")) << r.err;
    for (const auto& port : ports) EXPECT_TRUE(PortIsFree(port)) << port;

    const CliResult none = RunCli({"probe", "--port", ports[1], "--timeout", "0.5"});
    EXPECT_EQ(none.exit_code, 1);
    EXPECT_EQ(none.out, "");
    EXPECT_TRUE(Contains(LastLine(none.err), "no device answered")) << none.err;
}

TEST(RackEndToEndTest, InterruptMidUpdateStopsEveryPortAndReleasesThem) {
    Devsim devsim(4, {"--baud"});
    ImageFile image(16 * 1024);
    CliProcess process(FlashArgs(devsim.paths(), image));
    // Every port well into its transfer.
    ASSERT_TRUE(process.WaitForStderr(
        [&](const std::string& err) {
            return std::all_of(devsim.paths().begin(), devsim.paths().end(),
                               [&](const std::string& p) { return Contains(err, p + ": 10%\n"); });
        },
        60s))
        << process.err();
    process.Signal(SIGINT);
    // The tool ends by itself once every port's threads have ended and its port is closed.
    const auto r = process.Wait(10s);
    ASSERT_TRUE(r.has_value()) << "no exit after the signal:\n" << process.err();
    EXPECT_EQ(r->exit_code, 1);
    EXPECT_TRUE(Contains(LastLine(r->err), "4 of 4 ports failed")) << r->err;
    for (const auto& port : devsim.paths()) {
        EXPECT_TRUE(Contains(SummaryRow(r->err, port), "interrupted")) << r->err;
        EXPECT_TRUE(PortIsFree(port)) << port;
    }
}

}  // namespace
}  // namespace tellwick::cli::testing

namespace tellwick::cli::testing {
namespace {

TEST(RackEndToEndTest, DevicesThatNeverAnswerFailEachAtTheConnectBound) {
    Devsim devsim(3, {"--silent"});
    ImageFile image(3000);
    std::vector<std::string> args = FlashArgs(devsim.paths(), image);
    args.insert(args.end(), {"--connect-timeout", "0.5"});
    const auto start = std::chrono::steady_clock::now();
    const CliResult r = RunCli(args);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);  // the default deadline is 63 s
    EXPECT_EQ(r.exit_code, 1) << r.err;
    for (const auto& port : devsim.paths()) {
        EXPECT_TRUE(Contains(SummaryRow(r.err, port),
                             "no answer to the reset request within 0.5 s: is the device "
                             "powered, in its boot loader, and on " +
                                 port + "?"))
            << r.err;
    }
}

}  // namespace
}  // namespace tellwick::cli::testing
