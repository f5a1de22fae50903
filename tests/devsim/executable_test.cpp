// tellwick-devsim as a program: started, its printed path opened, answers exchanged.
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <thread>

#include "host_side.h"
#include "protocol/frame.h"
#include "support/child_process.h"
#include "support/hex.h"
#include "support/temp_dir.h"

namespace tellwick::devsim {
namespace {

using namespace std::chrono_literals;
using tellwick::testing::FromHex;
using tellwick::testing::Hex;
using testing::HostPort;

// tellwick-devsim running with its standard output on a pipe.
class Program : public tellwick::testing::ChildProcess {
public:
    // Starts the built tellwick-devsim with `args`. Its standard output is read here, and its
    // standard error goes to the test's own.
    explicit Program(const std::vector<std::string>& args)
        : ChildProcess(TELLWICK_DEVSIM_PROGRAM, args, tellwick::testing::StderrInherited()) {}
};

TEST(DevsimProgram, PrintsItsPathAndAnswersAVersionRequest) {
    Program program({"--version-answer", "1.2.10"});
    // The program's first output line is the terminal path a host should open.
    const std::string path = program.ReadLine();
    ASSERT_TRUE(path.starts_with("/dev/pts/")) << path;
    HostPort host(path);
    // A raw VersionRequest frame. The 10-byte reply carries 1.2.10 as 01 02 0A.
    host.Send(FromHex("AA BB 88 01 00 98"));
    EXPECT_EQ(Hex(host.ReadRaw(5s, 10)), "AA BB 0F 00 04 88 01 02 0A 9B");
    EXPECT_EQ(program.Finish(true), 0);
}

TEST(DevsimProgram, PrintsOneJsonLinePerUpdateAndWritesTheImageAndSummary) {
    const tellwick::testing::TempDir temp;
    const std::filesystem::path dir = temp.path();
    const auto image_file = (dir / "image.bin").string();
    const auto summary_file = (dir / "summary.jsonl").string();
    // One update and a 10 ms erase keep the run short, and the program exits once that update is
    // done.
    Program program({"--updates", "1", "--erase-ms", "10", "--image-out", image_file, "--summary",
                     summary_file});
    const std::string path = program.ReadLine();
    HostPort host(path);
    const auto image = testing::TestImage(700);
    EXPECT_EQ(testing::RunUpdate(host, image, 1).back(), "Done");
    // After the update, the summary arrives as one JSON line on standard output. The summary
    // file's first line must equal it.
    const std::string json = program.ReadLine();
    EXPECT_NE(json.find("\"image_size\":700"), std::string::npos) << json;
    EXPECT_NE(json.find("\"image_crc\":" + std::to_string(Crc16(image))), std::string::npos);
    EXPECT_NE(json.find("\"violations\":0"), std::string::npos);
    EXPECT_EQ(program.Finish(false), 0);  // it ends by itself after one update

    std::ifstream in(image_file, std::ios::binary);
    const std::vector<std::uint8_t> written((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(written, image);
    std::ifstream summary(summary_file);
    std::string line;
    std::getline(summary, line);
    EXPECT_EQ(line, json);
}

// The value of a whole-number field of a JSON line, or -1.
long long JsonNumber(const std::string& json, const std::string& field) {
    const auto at = json.find("\"" + field + "\":");
    // Skips the field name plus its two quotes and the colon. std::stoll reads the digits and
    // stops at the following comma: for "\"resends\":4," it gives 4.
    return at == std::string::npos ? -1 : std::stoll(json.substr(at + field.size() + 3));
}

TEST(DevsimProgram, SimulatesSeveralDevicesEachWithItsOwnTerminalSummaryAndImage) {
    const tellwick::testing::TempDir temp;
    const std::filesystem::path dir = temp.path();
    const auto image_file = (dir / "image.bin").string();
    // Each device gets its own link, named this path plus "." and its index; image files get the
    // same suffix.
    const auto link = (dir / "tty").string();
    Program program({"--devices", "3", "--updates", "1", "--erase-ms", "10", "--image-out",
                     image_file, "--link", link});
    std::vector<std::string> paths;
    for (int i = 0; i < 3; ++i) paths.push_back(program.ReadLine());
    ASSERT_EQ(std::set<std::string>(paths.begin(), paths.end()).size(), 3u);

    // Each device takes its own image, through its link; the updates run at once.
    std::vector<testing::Bytes> images;
    // Sizes 300, 400 and 500, each from a different second argument, so no two devices receive the
    // same image.
    for (int i = 0; i < 3; ++i) images.push_back(testing::TestImage(300 + 100 * i, i + 1));
    {
        // The jthreads join when this block ends, so every update has finished before the
        // summaries are read.
        std::vector<std::jthread> hosts;
        for (int i = 0; i < 3; ++i) {
            hosts.emplace_back([&, i] {
                HostPort host(link + "." + std::to_string(i));
                EXPECT_EQ(testing::RunUpdate(host, images[i], 1).back(), "Done") << i;
            });
        }
    }
    // Summaries come in the order the updates finish, so they are matched to devices by their
    // "device" field.
    std::map<long long, std::string> by_device;
    for (int i = 0; i < 3; ++i) {
        const std::string json = program.ReadLine();
        by_device[JsonNumber(json, "device")] = json;
    }
    EXPECT_EQ(program.Finish(false), 0);  // ends once every device has had its update
    ASSERT_EQ(by_device.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        const std::string& json = by_device[i];
        EXPECT_NE(json.find("\"path\":\"" + paths[i] + "\""), std::string::npos) << json;
        EXPECT_EQ(JsonNumber(json, "image_size"), 300 + 100 * i) << json;
        std::ifstream in(image_file + "." + std::to_string(i), std::ios::binary);
        const std::vector<std::uint8_t> written((std::istreambuf_iterator<char>(in)), {});
        EXPECT_EQ(written, images[i]) << i;
    }
}

// The number of resend requests that a device answers one update with.
long long ResendsOf(std::vector<std::string> args, int device_lines, int device) {
    // A 0.3 resend rate over 40 blocks makes the resend count depend on the dice.
    args.insert(args.end(), {"--updates", "1", "--erase-ms", "10", "--resend-same", "0.3"});
    Program program(args);
    std::vector<std::string> paths;
    // All device paths must be read before the chosen one can be picked.
    for (int i = 0; i < device_lines; ++i) paths.push_back(program.ReadLine());
    HostPort host(paths[device]);
    EXPECT_EQ(testing::RunUpdate(host, testing::TestImage(128 * 40), 0).back(), "Done");
    const long long resends = JsonNumber(program.ReadLine(), "resends");
    program.Finish(true);
    return resends;
}

TEST(DevsimProgram, DeviceOfSeveralThrowsTheDiceOfItsSeedPlusIndex) {
    const long long second_of_two = ResendsOf({"--devices", "2", "--seed", "5"}, 2, 1);
    // A nonzero count shows the dice were thrown at all. Device 1 of seed 5 must behave as a lone
    // device of seed 6.
    EXPECT_GT(second_of_two, 0);
    EXPECT_EQ(second_of_two, ResendsOf({"--seed", "6"}, 1, 0));
    EXPECT_NE(second_of_two, ResendsOf({"--devices", "2", "--seed", "5"}, 2, 0));
}

TEST(DevsimProgram, ExitsWithStatusOneAfterAViolation) {
    Program program({});
    HostPort host(program.ReadLine());
    host.Send(FromHex("AA BB 88 01 00 99"));  // wrong check byte
    // The device reads in order: once it has answered the request sent after, it has judged
    // the bad frame.
    host.Send(FromHex("AA BB 88 01 00 98"));
    EXPECT_EQ(Hex(host.ReadRaw(5s, 10)), "AA BB 0F 00 04 88 01 02 0A 9B");
    // One judged violation makes the exit status 1.
    EXPECT_EQ(program.Finish(true), 1);
}

TEST(DevsimProgram, RefusesABadCommandLine) {
    // An unusable value for a known option is refused with exit status 2, before any path is
    // printed.
    Program program({"--noise", "2"});
    EXPECT_EQ(program.Finish(false), 2);
}

// The sample image that scripts send: its size, and bytes written down by hand at the start
// of the first, second and third blocks.
TEST(DevsimProgram, WritesTheSampleImageAndNamesAFileItCannotWrite) {
    const tellwick::testing::TempDir temp;
    const std::filesystem::path dir = temp.path();
    const auto file = (dir / "sample.bin").string();
    EXPECT_EQ(Program({"--write-sample", file, "--sample-bytes", "300"}).Finish(false), 0);
    std::ifstream in(file, std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    ASSERT_EQ(bytes.size(), 300u);
    EXPECT_EQ(Hex(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 3)), "00 07 0E");
    EXPECT_EQ(Hex(std::vector<std::uint8_t>(bytes.begin() + 128, bytes.begin() + 131)), "80 87 8E");
    EXPECT_EQ(Hex(std::vector<std::uint8_t>(bytes.begin() + 256, bytes.begin() + 259)), "01 08 0F");

    // The folder does not exist, so the write fails. That gives exit status 3 and a message with
    // the system's error text.
    const std::string missing = (dir / "no-such-folder" / "sample.bin").string();
    tellwick::testing::ChildProcess refused(TELLWICK_DEVSIM_PROGRAM, {"--write-sample", missing});
    const auto result = refused.Wait(10s);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->exit_code, 3);
    EXPECT_EQ(result->err,
              "tellwick-devsim: cannot write " + missing + ": No such file or directory\n");
}

TEST(DevsimProgram, HelpExplainsEveryOption) {
    Program program({"--help"});
    const auto result = program.Wait(10s);
    ASSERT_TRUE(result.has_value());
    const std::string& help = result->out;
    for (const char* option : {"--link",           "--devices",       "--updates",
                               "--image-out",      "--summary",       "--help",
                               "--version-answer", "--temperature",   "--erase-ms",
                               "--reply-delay-ms", "--done-delay-ms", "--baud",
                               "--seed",           "--silent",        "--resend-same",
                               "--resend-back",    "--noise",         "--bad-check",
                               "--split",          "--junk",          "--drop-after-block",
                               "--write-sample",   "--sample-bytes"}) {
        // Each option must appear indented by two spaces and followed by a space, as in a help
        // listing, not just anywhere in the text.
        EXPECT_NE(help.find(std::string("  ") + option + " "), std::string::npos) << option;
    }
    EXPECT_EQ(result->exit_code, 0);
}

}  // namespace
}  // namespace tellwick::devsim
