// tellwick-cli station against tellwick-devsim playing boards one after another on each
// socket: every board flashed once, its record on the disk, the leave rule, late sockets,
// signals and a kill -9.
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "cli_process.h"
#include "support/child_process.h"
#include "support/pty_pair.h"
#include "support/stopped_terminal.h"
#include "support/temp_dir.h"
#include "support/wait_for.h"
#include "test_files.h"

namespace tellwick::cli::testing {
namespace {

using namespace std::chrono_literals;
using tellwick::testing::ChildProcess;
using tellwick::testing::PtyPair;
using tellwick::testing::StderrInherited;
using tellwick::testing::StoppedTerminal;
using SteadyClock = std::chrono::steady_clock;
using tellwick::testing::TempDir;
using tellwick::testing::WaitFor;

std::string FileText(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The whole lines of a file (those with their end).
std::vector<std::string> WholeLines(const std::string& file) {
    const std::string text = FileText(file);
    std::vector<std::string> lines = Lines(text.substr(0, text.rfind('\n') + 1));
    lines.erase(std::remove(lines.begin(), lines.end(), ""), lines.end());
    return lines;
}

std::size_t CountWith(const std::vector<std::string>& lines, const std::string& part) {
    return static_cast<std::size_t>(std::count_if(
        lines.begin(), lines.end(), [&](const std::string& l) { return Contains(l, part); }));
}

// One socket of boards: tellwick-devsim --boards on a link of its own in `dir`.
class BoardSocket {
public:
    BoardSocket(const std::string& dir, const std::string& name, int boards,
                std::vector<std::string> options)
        : link_(dir + "/" + name),
          images_(dir + "/" + name + ".image"),
          summaries_(dir + "/" + name + ".summary") {
        options.insert(options.end(),
                       {"--link", link_, "--boards", std::to_string(boards), "--erase-ms", "10",
                        "--image-out", images_, "--summary", summaries_});
        process_.emplace(TELLWICK_DEVSIM_PATH, options, StderrInherited());
        EXPECT_EQ(process_->ReadLine(), link_);
    }
    const std::string& link() const { return link_; }
    // The image that board `board` received.
    std::vector<std::uint8_t> Received(int board) const {
        const std::string text = FileText(images_ + ".b" + std::to_string(board));
        return {text.begin(), text.end()};
    }
    // How many updates the device side saw of board `board`.
    std::size_t UpdatesOf(int board) const {
        return CountWith(WholeLines(summaries_), "{\"board\":" + std::to_string(board) + ",");
    }
    std::size_t updates() const { return WholeLines(summaries_).size(); }
    // Waits for the last board to leave; the devsim's exit status (0: no protocol violation).
    int WaitForEnd() { return process_->Finish(false); }

private:
    std::string link_;
    std::string images_;
    std::string summaries_;
    std::optional<ChildProcess> process_;
};

std::vector<std::string> StationArgs(const std::vector<std::string>& ports, const ImageFile& image,
                                     const std::string& records) {
    std::vector<std::string> args = {"station", "--image", image.path(), "--records", records};
    for (const auto& port : ports) args.insert(args.end(), {"--port", port});
    return args;
}

TEST(StationEndToEndTest, FourSocketsFlashEveryBoardOnceAndAFaultyBoardFailsAlone) {
    const TempDir temp;
    const std::string& dir = temp.path();
    ImageFile image(3000);  // 24 blocks
    std::vector<std::unique_ptr<BoardSocket>> sockets;
    std::vector<std::string> ports;
    for (int i = 0; i < 4; ++i) {
        std::vector<std::string> options = {"--stay-ms", "2500", "--gap-ms", "300"};
        if (i == 2)
            options.insert(options.end(), {"--board", "1:--done-after 5"});
        sockets.push_back(
            std::make_unique<BoardSocket>(dir, "socket" + std::to_string(i), 3, options));
        ports.push_back(sockets.back()->link());
    }
    const std::string records = dir + "/records.jsonl";
    CliProcess station(StationArgs(ports, image, records));
    ASSERT_TRUE(WaitFor([&] { return WholeLines(records).size() >= 12; }, 90s)) << station.err();
    // The lying board's DoneNotice may cross a block already on its way: its device alone
    // may count that as a violation.
    for (std::size_t i = 0; i < sockets.size(); ++i) {
        const int status = sockets[i]->WaitForEnd();
        if (i != 2) {
            EXPECT_EQ(status, 0) << i;
        }
    }
    station.Signal(SIGTERM);
    const auto r = station.Wait(30s);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->exit_code, 0) << r->err;

    const auto lines = WholeLines(records);
    ASSERT_EQ(lines.size(), 12u) << FileText(records);
    EXPECT_EQ(CountWith(lines, "\"result\":\"pass\",\"reason\":\"\",\"version\":\"1.2.10\""), 11u);
    const auto on_socket2 =
        CountWith(lines, "\"socket\":\"" + ports[2] + "\",\"adapter_serial\":\"\",\"image\":\"" +
                             image.path() + "\",\"size\":3000,\"crc16\":");
    EXPECT_EQ(on_socket2, 3u);
    EXPECT_EQ(CountWith(lines,
                        "\"result\":\"fail\",\"reason\":\"The device reported Done after "
                        "5 of 24 blocks."),
              1u)
        << FileText(records);
    for (std::size_t seq = 1; seq <= 12; ++seq)
        EXPECT_EQ(CountWith(lines, ",\"seq\":" + std::to_string(seq) + "}"), 1u) << seq;
    for (int i = 0; i < 4; ++i) {
        for (int board = 0; board < 3; ++board) {
            EXPECT_EQ(sockets[i]->UpdatesOf(board), 1u) << "socket " << i << " board " << board;
            if (i != 2 || board != 1) {
                EXPECT_EQ(sockets[i]->Received(board), image.bytes()) << i << "." << board;
            }
        }
    }
    EXPECT_TRUE(Contains(r->err, "\nstopped by SIGTERM\n")) << r->err;
    EXPECT_TRUE(Contains(r->err, "total: 11 passed, 1 failed, yield 91.7 %, ")) << r->err;
    EXPECT_TRUE(Contains(r->err, ports[2] + ": FAIL The device reported Done after 5")) << r->err;
}

struct StayCase {
    const char* name;
    std::vector<std::string> options;
};

TEST(StationEndToEndTest, ABoardThatStaysAfterItsUpdateIsNotStartedAgain) {
    // A board with its own adapter that stays 4 s, and two on a fixed adapter: each stays
    // 3 s, then falls silent for 2.5 s before the next takes the socket.
    const StayCase cases[] = {
        {"own adapter", {"--boards", "1", "--stay-ms", "4000"}},
        {"fixed adapter",
         {"--boards", "2", "--stay-ms", "3000", "--gap-ms", "2500", "--leave", "silent"}},
    };
    for (const auto& c : cases) {
        const TempDir temp;
        const std::string& dir = temp.path();
        ImageFile image(1000);
        std::vector<std::string> options = c.options;
        const int boards = std::stoi(options[1]);
        options.erase(options.begin(), options.begin() + 2);
        BoardSocket socket(dir, "socket", boards, options);
        const std::string records = dir + "/records.jsonl";
        CliProcess station(StationArgs({socket.link()}, image, records));
        ASSERT_TRUE(station.WaitForStderr(
            [](const std::string& err) { return Contains(err, "PASS; remove the board\n"); }, 30s))
            << c.name << station.err();
        ASSERT_TRUE(WaitFor([&] { return WholeLines(records).size() >= 1u * boards; }, 60s))
            << c.name << station.err();
        EXPECT_EQ(socket.WaitForEnd(), 0) << c.name;
        station.Signal(SIGINT);
        const auto r = station.Wait(30s);
        ASSERT_TRUE(r.has_value()) << c.name;
        EXPECT_EQ(r->exit_code, 0) << c.name << r->err;
        EXPECT_EQ(WholeLines(records).size(), 1u * boards) << c.name << FileText(records);
        for (int board = 0; board < boards; ++board) {
            EXPECT_EQ(socket.UpdatesOf(board), 1u) << c.name << " board " << board;
            EXPECT_EQ(socket.Received(board), image.bytes()) << c.name << " board " << board;
        }
        EXPECT_EQ(socket.updates(), 1u * boards) << c.name;
    }
}

TEST(StationEndToEndTest, ASocketWhosePortAppearsLaterIsServedWhenItAppears) {
    const TempDir temp;
    const std::string& dir = temp.path();
    ImageFile image(2000);
    const std::string late = dir + "/late";
    const std::string records = dir + "/records.jsonl";
    CliProcess station(StationArgs({late}, image, records));
    ASSERT_TRUE(station.WaitForStderr(
        [&](const std::string& err) { return Contains(err, late + ": waiting\n"); }, 10s))
        << station.err();
    EXPECT_FALSE(std::filesystem::exists(late));
    BoardSocket socket(dir, "late", 1, {"--stay-ms", "2500"});
    ASSERT_TRUE(WaitFor([&] { return WholeLines(records).size() == 1; }, 30s)) << station.err();
    EXPECT_EQ(socket.WaitForEnd(), 0);
    station.Signal(SIGHUP);
    const auto r = station.Wait(30s);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->exit_code, 0) << r->err;
    EXPECT_TRUE(Contains(WholeLines(records)[0], "\"socket\":\"" + late + "\"")) << r->err;
    EXPECT_TRUE(Contains(WholeLines(records)[0], "\"result\":\"pass\"")) << r->err;
    EXPECT_EQ(socket.Received(0), image.bytes());
}

// Waits until the station has written one record and the socket's boards have all left,
// then ends the station with SIGTERM. What it printed, once it ended with status 0.
std::optional<CliResult> EndAfterOneRecord(CliProcess& station, BoardSocket& socket,
                                           const std::string& records) {
    const bool recorded = WaitFor([&] { return WholeLines(records).size() == 1; }, 30s);
    EXPECT_TRUE(recorded) << station.err();
    EXPECT_EQ(socket.WaitForEnd(), 0);
    station.Signal(SIGTERM);
    auto r = station.Wait(30s);
    if (!recorded || !r || r->exit_code != 0) {
        ADD_FAILURE() << "the station did not end well: " << (r ? r->err : station.err());
        return std::nullopt;
    }
    return r;
}

TEST(StationEndToEndTest, AStoppedTerminalOnStandardErrorHoldsUpNeitherBoardsNorSignals) {
    const TempDir temp;
    const std::string& dir = temp.path();
    ImageFile image(1000);
    BoardSocket socket(dir, "socket", 1, {"--stay-ms", "500"});
    const std::string records = dir + "/records.jsonl";
    StoppedTerminal terminal;  // Ctrl-S, and never Ctrl-Q
    CliProcess station(StationArgs({socket.link()}, image, records), StderrTo(terminal.path()));
    const auto r = EndAfterOneRecord(station, socket, records);
    ASSERT_TRUE(r.has_value());
    EXPECT_TRUE(Contains(WholeLines(records)[0], "\"result\":\"pass\"")) << WholeLines(records)[0];
    EXPECT_EQ(socket.Received(0), image.bytes());
}

// Without --records the records go to stdout; a stdout that takes nothing holds up no socket
// and no signal, and the record it never took is named on stderr, not lost in silence.
TEST(StationEndToEndTest, AStoppedTerminalOnStandardOutputHoldsUpNeitherSocketsNorSignals) {
    const TempDir temp;
    const std::string& dir = temp.path();
    ImageFile image(1000);
    BoardSocket socket(dir, "socket", 1, {"--stay-ms", "500"});
    const std::string empty = dir + "/empty";  // no board ever comes here
    StoppedTerminal terminal;                  // Ctrl-S, and never Ctrl-Q
    CliProcess station(
        {"station", "--image", image.path(), "--port", socket.link(), "--port", empty},
        StdoutTo(terminal.path()));
    // The board's result is shown once its record is handed over, whether stdout took it or not.
    EXPECT_TRUE(station.WaitForStderr(
        [&](const std::string& err) { return Contains(err, socket.link() + ": PASS"); }, 30s))
        << "the record's write held up the socket:\n"
        << station.err();
    EXPECT_EQ(socket.WaitForEnd(), 0);
    station.Signal(SIGTERM);
    const auto start = SteadyClock::now();
    const auto r = station.Wait(10s);
    ASSERT_TRUE(r.has_value()) << "still running 10 s after SIGTERM:\n" << station.err();
    // The ending waits a second for each stream that takes nothing.
    EXPECT_LT(SteadyClock::now() - start, 5s);
    EXPECT_EQ(socket.Received(0), image.bytes());
    // The record never reached stdout: a failure, and said so as the last line.
    EXPECT_EQ(r->exit_code, 1) << r->err;
    EXPECT_TRUE(Contains(r->err, "\nstopped by SIGTERM\n")) << r->err;
    EXPECT_TRUE(Contains(r->err, socket.link() + "  1 passed, 0 failed\n")) << r->err;
    EXPECT_TRUE(Contains(r->err, "total: 1 passed, 0 failed, yield 100.0 %, ")) << r->err;
    const std::string last = LastLine(r->err);
    EXPECT_TRUE(last.starts_with("tellwick-cli: 1 line (") &&
                last.ends_with(" bytes) of output were dropped: standard output took nothing"))
        << r->err;
    EXPECT_EQ(terminal.text(), "");
}

TEST(StationEndToEndTest, APortThatWillNotOpenShowsWhyOnceAndIsServedWhenABoardComes) {
    const TempDir temp;
    const std::string& dir = temp.path();
    ImageFile image(1000);
    const std::string port = dir + "/socket";
    std::ofstream(port) << "not a terminal\n";
    const std::string records = dir + "/records.jsonl";
    CliProcess station(StationArgs({port}, image, records));
    const std::string why = port + ": waiting: " + port + " is not a serial port.\n";
    ASSERT_TRUE(
        station.WaitForStderr([&](const std::string& err) { return Contains(err, why); }, 10s))
        << station.err();
    // The socket keeps looking: the board that takes the file's place is served.
    std::filesystem::remove(port);
    BoardSocket socket(dir, "socket", 1, {"--stay-ms", "2500"});
    const auto r = EndAfterOneRecord(station, socket, records);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(CountWith(Lines(r->err), why.substr(0, why.size() - 1)), 1u) << r->err;
    EXPECT_TRUE(Contains(WholeLines(records)[0], "\"result\":\"pass\"")) << r->err;
    EXPECT_EQ(socket.Received(0), image.bytes());
}

TEST(StationEndToEndTest, ASocketThatCannotBeUsedSaysWhyOnceAndAgainWhenItBecomesUsable) {
    const struct {
        const char* what;
        std::function<void(const std::string&)> make;
        std::string why;  // after the socket's name
    } cases[] = {
        {"a directory", [](const std::string& p) { std::filesystem::create_directory(p); },
         ": Is a directory."},
        {"a regular file", [](const std::string& p) { std::ofstream(p) << "not a terminal\n"; },
         " is not a serial port."},
    };
    for (const auto& c : cases) {
        const TempDir temp;
        ImageFile image(1000);
        const std::string port = temp.path() + "/socket";
        c.make(port);
        CliProcess station(StationArgs({port}, image, temp.path() + "/records.jsonl"));
        const std::string why = port + ": waiting: " + port + c.why + "\n";
        ASSERT_TRUE(
            station.WaitForStderr([&](const std::string& err) { return Contains(err, why); }, 10s))
            << c.what << ": " << station.err();
        // A terminal takes the socket's name in one step, so the socket is never absent
        // meanwhile: the line that follows can come from its opening alone.
        PtyPair terminal;
        const std::string link = temp.path() + "/terminal";
        ASSERT_EQ(symlink(terminal.path().c_str(), link.c_str()), 0);
        ASSERT_EQ(renameat2(AT_FDCWD, link.c_str(), AT_FDCWD, port.c_str(), RENAME_EXCHANGE), 0)
            << std::strerror(errno);
        const auto usable = [&](const std::string& err) {
            const auto at = err.find(why);
            return at != std::string::npos &&
                   err.find(port + ": waiting\n", at) != std::string::npos;
        };
        EXPECT_TRUE(station.WaitForStderr(usable, 10s)) << c.what << ": " << station.err();
        EXPECT_FALSE(terminal.Receive(1, 10s).empty()) << c.what << ": no reset request came";
        station.Signal(SIGTERM);
        const auto r = station.Wait(30s);
        ASSERT_TRUE(r.has_value()) << c.what;
        EXPECT_EQ(r->exit_code, 0) << c.what << ": " << r->err;
        EXPECT_EQ(CountWith(Lines(r->err), why.substr(0, why.size() - 1)), 1u) << r->err;
        EXPECT_EQ(WholeLines(temp.path() + "/records.jsonl").size(), 0u) << c.what;
    }
}

// Root may look into any folder; a process in a user namespace of its own, to which the
// files' owner is nobody it knows, may not, as an operator's account may not.
TEST(StationEndToEndTest, APortBehindAFolderThatMayNotBeEnteredSaysWhyRatherThanWaiting) {
    if (std::system("unshare --user true 2>/dev/null") != 0)
        GTEST_SKIP() << "no user namespace to run the station as a user without rights";
    namespace fs = std::filesystem;
    const TempDir temp;
    fs::permissions(temp.path(), fs::perms::owner_all | fs::perms::group_read |
                                     fs::perms::group_exec | fs::perms::others_read |
                                     fs::perms::others_exec);
    const std::string locked = temp.path() + "/locked";
    fs::create_directory(locked);
    fs::permissions(locked, fs::perms::none);
    ImageFile image(1000);
    fs::permissions(image.path(), fs::perms::others_read, fs::perm_options::add);
    const std::string port = locked + "/socket";
    ChildProcess station("/usr/bin/unshare", {"--user", TELLWICK_CLI_PATH, "station", "--image",
                                              image.path(), "--port", port});
    const std::string why = port + ": waiting: " + port + ": Permission denied.";
    EXPECT_TRUE(
        station.WaitForStderr([&](const std::string& err) { return Contains(err, why); }, 10s))
        << station.err();
    station.Signal(SIGTERM);
    const auto r = station.Wait(30s);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->exit_code, 0) << r->err;
    fs::permissions(locked, fs::perms::owner_all);
}

TEST(StationEndToEndTest, ALoopbackLineIsNamedOnItsSocketAndTheBoardAfterItIsServed) {
    const TempDir temp;
    const std::string& dir = temp.path();
    ImageFile image(1000);
    // Board 0 is no board: a line that returns every byte, for 3 s.
    BoardSocket socket(dir, "socket", 2,
                       {"--board", "0:--echo", "--board-ms", "3000", "--stay-ms", "2500"});
    const std::string records = dir + "/records.jsonl";
    CliProcess station(StationArgs({socket.link()}, image, records));
    const std::string echo =
        socket.link() + ": waiting: Echo: TX and RX tied together, or a loopback adapter.\n";
    ASSERT_TRUE(
        station.WaitForStderr([&](const std::string& err) { return Contains(err, echo); }, 10s))
        << station.err();
    const auto r = EndAfterOneRecord(station, socket, records);
    ASSERT_TRUE(r.has_value());
    // Written once for as long as the line returns the request, though each look opens it.
    EXPECT_EQ(CountWith(Lines(r->err), echo.substr(0, echo.size() - 1)), 1u) << r->err;
    // No board was there to pass or fail: the one record is the board that came next.
    EXPECT_TRUE(Contains(WholeLines(records)[0], "\"result\":\"pass\"")) << r->err;
    EXPECT_EQ(socket.UpdatesOf(1), 1u);
    EXPECT_EQ(socket.Received(1), image.bytes());
}

TEST(StationEndToEndTest, ABoardThatReportsAnotherVersionThanExpectedFails) {
    const TempDir temp;
    const std::string& dir = temp.path();
    ImageFile image(1000);
    BoardSocket socket(dir, "socket", 1, {"--version-answer", "1.2.9"});
    const std::string records = dir + "/records.jsonl";
    std::vector<std::string> args = StationArgs({socket.link()}, image, records);
    args.insert(args.end(), {"--expect-version", "1.2.10"});
    CliProcess station(args);
    ASSERT_TRUE(WaitFor([&] { return WholeLines(records).size() == 1; }, 30s)) << station.err();
    station.Signal(SIGTERM);
    const auto r = station.Wait(30s);
    ASSERT_TRUE(r.has_value());
    EXPECT_TRUE(Contains(WholeLines(records)[0],
                         "\"result\":\"fail\",\"reason\":\"the device reports version 1.2.9 after "
                         "the update, not 1.2.10\",\"version\":\"1.2.9\""))
        << WholeLines(records)[0];
    EXPECT_EQ(socket.Received(0), image.bytes());  // the update itself went through
}

TEST(StationEndToEndTest, ASignalMidUpdateStopsItAndRecordsItAsInterrupted) {
    const TempDir temp;
    const std::string& dir = temp.path();
    ImageFile image(65536);  // about 6 s at 115200 baud
    BoardSocket socket(dir, "socket", 1, {"--baud", "--board-ms", "60000"});
    const std::string records = dir + "/records.jsonl";
    CliProcess station(StationArgs({socket.link()}, image, records));
    ASSERT_TRUE(station.WaitForStderr(
        [](const std::string& err) { return Contains(err, ": flashing  10 %\n"); }, 30s))
        << station.err();
    station.Signal(SIGHUP);
    const auto r = station.Wait(30s);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->exit_code, 0) << r->err;
    const auto lines = WholeLines(records);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(Contains(lines[0],
                         "\"result\":\"interrupted\",\"reason\":\"interrupted by SIGHUP: "
                         "the update was stopped and the port closed\""))
        << lines[0];
    EXPECT_TRUE(Contains(r->err, "stopped by SIGHUP\n")) << r->err;
    EXPECT_TRUE(Contains(r->err, socket.link() + "  0 passed, 0 failed, 1 interrupted\n"))
        << r->err;
    EXPECT_TRUE(PortIsFree(socket.link()));
    EXPECT_EQ(socket.updates(), 0u);
}

TEST(StationEndToEndTest, KillNineLosesNoFinishedRecordAndATornLineIsNamedNotCounted) {
    const TempDir temp;
    const std::string& dir = temp.path();
    ImageFile image(20000);  // about 2 s at 115200 baud
    std::vector<std::unique_ptr<BoardSocket>> sockets;
    std::vector<std::string> ports;
    for (int i = 0; i < 2; ++i) {
        sockets.push_back(std::make_unique<BoardSocket>(
            dir, "socket" + std::to_string(i), 4,
            std::vector<std::string>{"--baud", "--stay-ms", "2500", "--gap-ms", "100"}));
        ports.push_back(sockets.back()->link());
    }
    const std::string records = dir + "/records.jsonl";
    CliProcess station(StationArgs(ports, image, records));
    // Mid-update: a board is flashing after three records are on the disk.
    ASSERT_TRUE(WaitFor([&] { return WholeLines(records).size() >= 3; }, 60s)) << station.err();
    const std::size_t flashing_before = Lines(station.err()).size();
    ASSERT_TRUE(station.WaitForStderr(
        [&](const std::string& err) {
            const auto lines = Lines(err);
            return std::any_of(
                lines.begin() + static_cast<long>(flashing_before), lines.end(),
                [](const std::string& l) { return Contains(l, ": flashing  20 %"); });
        },
        30s));
    station.Signal(SIGKILL);
    ASSERT_TRUE(station.Wait(10s).has_value());

    // Every record on the disk is whole.
    const std::string text = FileText(records);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    const std::size_t kept = WholeLines(records).size();
    EXPECT_GE(kept, 3u);
    const CliResult summary = RunCli({"records", records});
    EXPECT_EQ(summary.exit_code, 0);
    EXPECT_TRUE(Contains(summary.out, std::to_string(kept) + " boards, " + std::to_string(kept) +
                                          " passed, 0 failed, yield 100.0 %\n"))
        << summary.out;
    EXPECT_EQ(summary.err, "");

    // A write cut short, as by a power loss: named, not counted.
    const std::string first = WholeLines(records)[0];
    std::ofstream(records, std::ios::app | std::ios::binary) << first.substr(0, first.size() - 9);
    const CliResult torn = RunCli({"records", records});
    EXPECT_EQ(torn.exit_code, 0);
    EXPECT_TRUE(Contains(torn.out, std::to_string(kept) + " boards, ")) << torn.out;
    EXPECT_EQ(torn.err, "tellwick-cli: " + records + " line " + std::to_string(kept + 1) +
                            ": torn (its write was cut short), not counted\n");

    // The next run's records begin on a line of their own; the torn line stays uncounted.
    BoardSocket again(dir, "again", 1, {"--stay-ms", "2500"});
    CliProcess next(StationArgs({again.link()}, image, records));
    ASSERT_TRUE(WaitFor([&] { return WholeLines(records).size() == kept + 2; }, 30s)) << next.err();
    next.Signal(SIGTERM);
    ASSERT_TRUE(next.Wait(30s).has_value());
    const CliResult after = RunCli({"records", records});
    EXPECT_TRUE(Contains(after.out, std::to_string(kept + 1) + " boards, ")) << after.out;
    EXPECT_EQ(after.err, "tellwick-cli: " + records + " line " + std::to_string(kept + 1) +
                             ": not a record, not counted\n");
}

// Records are the station's point: one that cannot be written ends the station, the sockets
// still waiting for a board included, with the reason as its last line.
TEST(StationEndToEndTest, ARecordThatCannotBeWrittenEndsTheStationWithTheReasonLast) {
    const TempDir temp;
    const std::string& dir = temp.path();
    ImageFile image(1000);
    BoardSocket socket(dir, "socket", 1, {"--stay-ms", "500"});
    const std::string empty = dir + "/empty";  // no board ever comes here
    CliProcess station(StationArgs({socket.link(), empty}, image, "/dev/full"));
    const auto r = station.Wait(30s);
    ASSERT_TRUE(r.has_value()) << "still running with nowhere to record:\n" << station.err();
    EXPECT_EQ(r->exit_code, 1);
    EXPECT_EQ(LastLine(r->err),
              "tellwick-cli: stopped: cannot write the record to /dev/full: No space left on "
              "device")
        << r->err;
    EXPECT_EQ(socket.WaitForEnd(), 0);
}

TEST(StationEndToEndTest, RecordsOfADirectoryFailsAndWithJsonPrintsOneObject) {
    const TempDir temp;
    const CliResult dir = RunCli({"records", temp.path()});
    EXPECT_EQ(dir.exit_code, 1);
    EXPECT_EQ(dir.out, "");
    EXPECT_EQ(dir.err,
              "tellwick-cli: cannot read the records file " + temp.path() + ": Is a directory\n");

    const std::string records = temp.path() + "/records.jsonl";
    std::ofstream(records) << R"({"time":"2026-12-17T04:50:07Z","host":"bench3","socket":"S1",)"
                              R"("adapter_serial":"","image":"fw.bin","size":3000,"crc16":4660,)"
                              R"("target":"main","result":"pass","reason":"","version":"1.2.10",)"
                              R"("seconds":1.250,"blocks":24,"blocks_accepted":24,"resends":0,)"
                              R"("stray_acceptances":0,"tool":"1.0.0.1",)"
                              R"("run":"2026-12-17T04:49:00Z","seq":1})"
                           << "\n";
    const CliResult json = RunCli({"--json", "records", records});
    EXPECT_EQ(json.exit_code, 0) << json.err;
    EXPECT_EQ(json.out,
              R"({"command":"records","boards":1,"passed":1,"failed":0,"interrupted":0,)"
              R"("yield":100.0,"by_socket":[{"socket":"S1","boards":1,"passed":1,"failed":0,)"
              R"("interrupted":0,"yield":100.0}],"by_reason":[],"skipped_lines":0})"
              "\n");
    EXPECT_EQ(json.err, "");
}

}  // namespace
}  // namespace tellwick::cli::testing
