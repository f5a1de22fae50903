// tellwick-cli against a line that is not what it should be: no device, the tool's own frames
// coming back, answers that came but do not fit. Each fails at once or within its short bound,
// with a reason that names what came or did not.
#include <iconv.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>

#include "cli_process.h"
#include "devsim/pty_device.h"
#include "service/answer_faults.h"
#include "test_files.h"

namespace tellwick::cli::testing {
namespace {

using namespace std::chrono_literals;
using devsim::DeviceOptions;
using devsim::PtyDevice;

constexpr int kFailure = 1;

struct LineFaultCase {
    const char* name;
    std::function<void(DeviceOptions&)> device;
    std::vector<std::string> args;  // the port and the image are added
    // The reason expected; "PORT" stands for the device's path.
    std::string reason;
};

std::string WithPort(std::string text, const std::string& port) {
    if (const auto at = text.find("PORT"); at != std::string::npos)
        text.replace(at, 4, port);
    return text;
}

TEST(CliLineFaultTest, EachFaultEndsWithAReasonThatNamesWhatCame) {
    const std::string echo(kLineEchoText);
    const LineFaultCase cases[] = {
        {"silent device",
         [](DeviceOptions& d) { d.silent = true; },
         {"flash", "--connect-timeout", "0.5"},
         "no answer to the reset request within 0.5 s: is the device powered, in its boot "
         "loader, and on PORT?"},
        {"a device without the panel",
         [](DeviceOptions& d) { d.lacks_target = 1; },
         {"flash", "--target", "panel", "--connect-timeout", "0.5"},
         "the device answered the reset request but not the target selection (panel) within "
         "0.5 s: does it have this target, and is it still in its boot loader?"},
        {"echo during an update", [](DeviceOptions& d) { d.echo = true; }, {"flash"}, echo},
        {"echo of the version request", [](DeviceOptions& d) { d.echo = true; }, {"version"}, echo},
        {"echo of the calibration",
         [](DeviceOptions& d) { d.echo = true; },
         {"calibrate", "25"},
         echo},
        {"echo of the temperature request",
         [](DeviceOptions& d) { d.echo = true; },
         {"temperature"},
         echo},
        {"version of 0 numbers",
         [](DeviceOptions& d) { d.version_numbers = 0; },
         {"version"},
         "the device answered the version request with 0 numbers instead of 3"},
        {"version of 1 number",
         [](DeviceOptions& d) { d.version_numbers = 1; },
         {"version"},
         "the device answered the version request with 1 number instead of 3"},
        {"version of 200 numbers",
         [](DeviceOptions& d) { d.version_numbers = 200; },
         {"version"},
         "the device answered the version request with 200 numbers instead of 3"},
        {"calibration acknowledged as a target selection",
         [](DeviceOptions& d) { d.calibration_ack = 0x22; },
         {"calibrate", "25"},
         "the device acknowledged another request (0x22) instead of the calibration"},
    };
    ImageFile image(1000);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DeviceOptions options;
        c.device(options);
        PtyDevice device(options);
        std::vector<std::string> args = c.args;
        args.insert(args.begin() + 1, {"--port", device.path()});
        if (args[0] == "flash")
            args.insert(args.end(), {"--image", image.path()});
        // A generous bound of its own, far below the update's default deadline of 60 s.
        args.insert(args.end(), {"--timeout", "20"});
        const auto start = std::chrono::steady_clock::now();
        const CliResult r = RunCli(args);
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(r.exit_code, kFailure) << r.err;
        EXPECT_EQ(Reason(r), WithPort(c.reason, device.path())) << r.err;
        EXPECT_EQ(r.out, "");
        // At once, or at the short connect bound: never at --timeout.
        EXPECT_LT(took, 5s);
        EXPECT_TRUE(PortIsFree(device.path()));
    }
}

// The answer that the device gives once answered, with a bound of 0: waits for ever, so the
// update succeeds however long the device takes to start.
TEST(CliLineFaultTest, ConnectTimeoutOfZeroWaitsForEver) {
    PtyDevice device;
    ImageFile image(300);
    const CliResult r = RunCli(
        {"flash", "--port", device.path(), "--image", image.path(), "--connect-timeout", "0"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    const CliResult refused = RunCli(
        {"flash", "--port", device.path(), "--image", image.path(), "--connect-timeout", "-1"});
    EXPECT_EQ(refused.exit_code, 2) << refused.err;
}

// True when `text` decodes as UTF-8 under glibc's strict decoder.
bool IsValidUtf8(const std::string& text) {
    iconv_t cd = iconv_open("UTF-32LE", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1))
        return false;
    std::string in = text;
    std::vector<char> out(text.size() * 4 + 4);
    char* in_ptr = in.data();
    std::size_t in_left = in.size();
    char* out_ptr = out.data();
    std::size_t out_left = out.size();
    const std::size_t result = iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left);
    iconv_close(cd);
    return result != static_cast<std::size_t>(-1) && in_left == 0;
}

TEST(CliLineFaultTest, JsonIsUtf8WhateverThePortPathHolds) {
    const std::string link = (std::filesystem::path(::testing::TempDir()) /
                              ("tw-\xff\xfe-\xc3\xa9-\xed\xa0\x80-" + std::to_string(getpid())))
                                 .string();
    DeviceOptions options;
    options.link_path = link;
    PtyDevice device(options);
    ASSERT_FALSE(IsValidUtf8(link));
    const CliResult r = RunCli({"--json", "version", "--port", link});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(IsValidUtf8(r.out)) << r.out;
    // Each stray byte as the character of its value; the é that is UTF-8 stays as it is.
    EXPECT_TRUE(Contains(r.out, R"(-\u00ff\u00fe-)"
                                "\xc3\xa9"
                                R"(-\u00ed\u00a0\u0080-)"))
        << r.out;
    EXPECT_TRUE(Contains(r.out, R"("version":"1.2.10")")) << r.out;
}

}  // namespace
}  // namespace tellwick::cli::testing
