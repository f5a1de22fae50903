#include "cli_options.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "time_limits.h"

namespace tellwick::cli {
namespace {

struct Parsed {
    std::variant<CliRequest, int> result;
    std::string out;
    std::string err;
};

Parsed Parse(std::vector<std::string> args) {
    args.insert(args.begin(), "tellwick-cli");
    std::vector<const char*> argv;
    for (const auto& a : args) argv.push_back(a.c_str());
    std::ostringstream out, err;
    auto result = ParseArguments(static_cast<int>(argv.size()), argv.data(), out, err);
    return {std::move(result), out.str(), err.str()};
}

TEST(CliOptionsTest, UsageErrorsExitWithTwo) {
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"frobnicate"},
        {"flash", "--image", "a.bin"},
        {"flash", "--port", "/dev/ttyUSB0"},
        {"flash", "--port", "/dev/ttyUSB0", "--image", "a.bin", "--target", "engine"},
        {"flash", "--port", "/dev/ttyUSB0", "--image", "a.bin", "--timeout", "soon"},
        {"flash", "--port", "/dev/ttyUSB0", "--image", "a.bin", "--timeout", "nan"},
        {"flash", "--port", "/dev/ttyUSB0", "--image", "a.bin", "--timeout", "-1"},
        {"version", "--port", "/dev/ttyUSB0", "--timeout", "NaN"},
        {"version"},
        {"calibrate", "--port", "/dev/ttyUSB0"},
        {"ports", "--bogus"},
        {"flash", "--port", "/dev/ttyUSB0", "--port", "ttyUSB0", "--image", "a.bin"},
        {"flash", "--ports-from", "/nonexistent/ports.txt", "--image", "a.bin"},
        {"probe", "--port", "ttyUSB1", "--port", "/dev/ttyUSB1"},
        {"--trace", "flash", "--port", "ttyUSB0", "--port", "ttyUSB1", "--image", "a.bin"},
        {"station", "--image", "a.bin"},
        {"station", "--port", "ttyUSB0"},
        {"station", "--port", "ttyUSB0", "--port", "/dev/ttyUSB0", "--image", "a.bin"},
        {"station", "--port", "ttyUSB0", "--image", "a.bin", "--expect-version", "1.2"},
        {"station", "--port", "ttyUSB0", "--image", "a.bin", "--expect-version", "1.2.256"},
        {"station", "--port", "ttyUSB0", "--image", "a.bin", "--expect-version", "1.2.x"},
        {"station", "--port", "ttyUSB0", "--image", "a.bin", "--target", "engine"},
        {"--trace", "station", "--port", "ttyUSB0", "--image", "a.bin"},
        {"records"},
        {"records", "a.jsonl", "--csv", "--bogus"},
        // --since takes only the records' own time or a beginning of it.
        {"records", "a.jsonl", "--since", "2026-12-17 18:45:30"},
        {"records", "a.jsonl", "--since", "18:45"},
        {"records", "a.jsonl", "--since", "garbage"},
        {"records", "a.jsonl", "--since", ""},
        {"records", "a.jsonl", "--since", "2026-12-1"},
        {"records", "a.jsonl", "--since", "2026-12-17T6:00"},
        {"records", "a.jsonl", "--since", "2026-13-01"},
        {"records", "a.jsonl", "--since", "2026-12-00"},
        {"records", "a.jsonl", "--since", "2026-12-17T24:00"},
        {"records", "a.jsonl", "--since", "2026-12-17T06:60"},
        {"records", "a.jsonl", "--since", "2026-12-17T06:00:00+01"},
        {"--json", "records", "a.jsonl", "--csv"},
    };
    for (const auto& args : cases) {
        const Parsed p = Parse(args);
        ASSERT_TRUE(std::holds_alternative<int>(p.result)) << ::testing::PrintToString(args);
        EXPECT_EQ(std::get<int>(p.result), kExitUsage) << ::testing::PrintToString(args);
        EXPECT_FALSE(p.err.empty()) << ::testing::PrintToString(args);
    }
}

TEST(CliOptionsTest, VersionAndHelpExitWithZero) {
    const Parsed version = Parse({"--version"});
    EXPECT_EQ(std::get<int>(version.result), kExitSuccess);
    EXPECT_EQ(version.out, "1.0.0.1\n");

    const Parsed help = Parse({"--help"});
    EXPECT_EQ(std::get<int>(help.result), kExitSuccess);
    for (const char* sub :
         {"ports", "flash", "version", "temperature", "calibrate", "--trace", "--json"}) {
        EXPECT_NE(help.out.find(sub), std::string::npos) << sub;
    }
    // The default deadline of an update is printed where --timeout is.
    const Parsed flash_help = Parse({"flash", "--help"});
    EXPECT_EQ(std::get<int>(flash_help.result), kExitSuccess);
    EXPECT_NE(flash_help.out.find(DefaultFlashRule()), std::string::npos) << flash_help.out;
    EXPECT_NE(flash_help.out.find("--read-version"), std::string::npos);
}

TEST(CliOptionsTest, FlashTargetsAndTimeout) {
    struct Case {
        std::vector<std::string> extra;
        int target;
        std::optional<double> timeout;
    };
    const Case cases[] = {
        {{}, 0, std::nullopt},  // waits as long as the update takes
        {{"--target", "main"}, 0, std::nullopt},
        {{"--target", "panel"}, 1, std::nullopt},
        {{"--target", "spi", "--timeout", "2.5"}, 2, 2.5},
        {{"--timeout", "0"}, 0, 0.0},  // no limit
        {{"--timeout", "1e400"}, 0, std::numeric_limits<double>::infinity()},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"flash", "-p", "ttyUSB0", "-i", "fw.bin"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const Parsed p = Parse(args);
        ASSERT_TRUE(std::holds_alternative<CliRequest>(p.result)) << p.err;
        const auto& r = std::get<CliRequest>(p.result);
        EXPECT_EQ(r.command, Command::Flash);
        EXPECT_EQ(r.port, "ttyUSB0");
        EXPECT_EQ(r.image, "fw.bin");
        EXPECT_EQ(r.target_index, c.target);
        EXPECT_EQ(r.timeout_s, c.timeout);
    }
}

TEST(CliOptionsTest, FlashTakesEveryPortNamedAndThoseOfAPortsFileInOrder) {
    const std::string file = ::testing::TempDir() + "/ports_" + std::to_string(getpid());
    {
        std::ofstream out(file);
        out << "# rack 2\n/dev/ttyUSB2\n\n  /dev/ttyUSB3  \r\n";
    }
    const Parsed p = Parse(
        {"flash", "-p", "ttyUSB0", "--port", "/dev/ttyUSB1", "--ports-from", file, "-i", "fw.bin"});
    ASSERT_TRUE(std::holds_alternative<CliRequest>(p.result)) << p.err;
    const auto& r = std::get<CliRequest>(p.result);
    EXPECT_EQ(r.ports, (std::vector<std::string>{"ttyUSB0", "/dev/ttyUSB1", "/dev/ttyUSB2",
                                                 "/dev/ttyUSB3"}));

    {
        std::ofstream out(file);
        out << "# nothing here\n\n";
    }
    const Parsed empty = Parse({"flash", "--ports-from", file, "-i", "fw.bin"});
    ASSERT_TRUE(std::holds_alternative<int>(empty.result));
    EXPECT_EQ(std::get<int>(empty.result), kExitUsage);
    EXPECT_NE(empty.err.find("names no port"), std::string::npos) << empty.err;
    std::remove(file.c_str());
}

TEST(CliOptionsTest, ProbeTakesNamedPortsOrNoneAndSaysItWritesToUnnamedPorts) {
    const auto all = std::get<CliRequest>(Parse({"probe"}).result);
    EXPECT_EQ(all.command, Command::Probe);
    EXPECT_TRUE(all.ports.empty());
    EXPECT_EQ(all.timeout_s, 3.0);
    const auto two = std::get<CliRequest>(Parse({"probe", "-p", "a", "-p", "b"}).result);
    EXPECT_EQ(two.ports, (std::vector<std::string>{"a", "b"}));

    const Parsed help = Parse({"probe", "--help"});
    EXPECT_NE(help.out.find("only command that writes to ports not named one by one"),
              std::string::npos)
        << help.out;
}

TEST(CliOptionsTest, StationTakesItsSocketsImageAndChoicesOnce) {
    const auto r = std::get<CliRequest>(
        Parse({"station", "-i", "fw.bin", "--target", "spi", "--expect-version", "01.2.010", "-p",
               "/dev/serial/by-path/a", "--port", "b", "--records", "shift.jsonl"})
            .result);
    EXPECT_EQ(r.command, Command::Station);
    EXPECT_EQ(r.image, "fw.bin");
    EXPECT_EQ(r.target_index, 2);
    EXPECT_EQ(r.expected_version, "1.2.10");  // as the device reports it
    EXPECT_EQ(r.ports, (std::vector<std::string>{"/dev/serial/by-path/a", "b"}));
    EXPECT_EQ(r.records_path, "shift.jsonl");
    EXPECT_FALSE(r.timeout_s.has_value());  // each board's default follows the image

    const auto records = std::get<CliRequest>(
        Parse({"records", "shift.jsonl", "--since", "2026-12-17", "--csv"}).result);
    EXPECT_EQ(records.command, Command::Records);
    EXPECT_EQ(records.records_path, "shift.jsonl");
    EXPECT_EQ(records.since, "2026-12-17");
    EXPECT_TRUE(records.csv);
}

TEST(CliOptionsTest, SinceTakesTheRecordsTimeOrABeginningOfItThatEndsWithAField) {
    for (const char* since : {"2026", "2026-12", "2026-12-17", "2026-12-17T06", "2026-12-17T06:00",
                              "2026-12-17T23:59:59", "2026-12-17T06:00:00Z"}) {
        const Parsed p = Parse({"records", "a.jsonl", "--since", since});
        ASSERT_TRUE(std::holds_alternative<CliRequest>(p.result)) << since << ": " << p.err;
        EXPECT_EQ(std::get<CliRequest>(p.result).since, since);
    }
}

TEST(CliOptionsTest, ServiceCommandsWaitThreeSecondsUnlessTold) {
    const auto version = std::get<CliRequest>(Parse({"version", "-p", "/dev/pts/3"}).result);
    EXPECT_EQ(version.command, Command::Version);
    EXPECT_EQ(version.timeout_s, 3.0);
    const auto temperature =
        std::get<CliRequest>(Parse({"temperature", "-p", "x", "--timeout", "0.5"}).result);
    EXPECT_EQ(temperature.command, Command::Temperature);
    EXPECT_EQ(temperature.timeout_s, 0.5);
}

TEST(CliOptionsTest, JsonAndReadVersion) {
    const auto flash = std::get<CliRequest>(
        Parse({"--json", "flash", "-p", "x", "-i", "fw.bin", "--read-version"}).result);
    EXPECT_TRUE(flash.json);
    EXPECT_TRUE(flash.read_version);
    const auto version = std::get<CliRequest>(Parse({"version", "-p", "x", "--json"}).result);
    EXPECT_TRUE(version.json);
    EXPECT_FALSE(version.read_version);
}

TEST(CliOptionsTest, CalibrationValueIsPassedAsTyped) {
    for (const char* value : {"25.5", "-10", "12.5abc", "abc"}) {
        const Parsed p = Parse({"calibrate", "-p", "x", value});
        ASSERT_TRUE(std::holds_alternative<CliRequest>(p.result)) << value << ": " << p.err;
        EXPECT_EQ(std::get<CliRequest>(p.result).calibration_text, value);
    }
}

TEST(CliOptionsTest, TraceBeforeOrAfterTheSubcommand) {
    for (const auto& args : {std::vector<std::string>{"--trace", "version", "-p", "x"},
                             std::vector<std::string>{"version", "-p", "x", "--trace"}}) {
        const Parsed p = Parse(args);
        ASSERT_TRUE(std::holds_alternative<CliRequest>(p.result)) << p.err;
        EXPECT_TRUE(std::get<CliRequest>(p.result).trace);
    }
    EXPECT_FALSE(std::get<CliRequest>(Parse({"ports"}).result).trace);
}

}  // namespace
}  // namespace tellwick::cli
