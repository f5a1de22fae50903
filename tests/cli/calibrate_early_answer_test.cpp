// tellwick-cli calibrate against a device that answers at once: its acknowledgement is handled
// while the tool is still sending the request, before the tool looks for a refusal of its own.
#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "cli_process.h"
#include "protocol/commands.h"
#include "protocol/frame.h"
#include "support/terminal_probe.h"
#include "support/wait_for.h"

namespace tellwick::cli::testing {
namespace {

using namespace std::chrono_literals;
using tellwick::testing::ExclusiveFlag;
using tellwick::testing::WaitFor;

bool HoldsCalibrateRequest(const std::vector<std::uint8_t>& bytes) {
    const std::uint8_t start[] = {kSync1, kSync2, command::kCalibrateRequest};
    return std::search(bytes.begin(), bytes.end(), std::begin(start), std::end(start)) !=
           bytes.end();
}

TEST(CliCalibrate, AnAcknowledgementThatComesWhileTheRequestGoesOutIsTheAnswer) {
    int device = -1, terminal = -1;
    char name[64] = {};
    ASSERT_EQ(openpty(&device, &terminal, name, nullptr, nullptr), 0);
    fcntl(device, F_SETFL, fcntl(device, F_GETFL) | O_NONBLOCK);
    std::uint8_t ack[16];
    const std::uint8_t payload[] = {subcode::kCalibration};
    const std::size_t ack_size = BuildStandardFrame(command::kStatusReply, payload, ack);

    CliProcess cli({"calibrate", "--port", name, "--timeout", "5", "25.5"});
    // The device answers from the moment the tool holds the port until the request has come,
    // so an acknowledgement is always handled during the request's 10 ms pause.
    const auto end = std::chrono::steady_clock::now() + 10s;
    ASSERT_TRUE(WaitFor([&] { return ExclusiveFlag(terminal); }, 10s))
        << "the tool never held the port";
    std::vector<std::uint8_t> from_host;
    while (!HoldsCalibrateRequest(from_host) && std::chrono::steady_clock::now() < end) {
        EXPECT_GE(write(device, ack, ack_size), 0);
        std::uint8_t buffer[256];
        for (ssize_t n; (n = read(device, buffer, sizeof buffer)) > 0;)
            from_host.insert(from_host.end(), buffer, buffer + n);
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_TRUE(HoldsCalibrateRequest(from_host));

    const auto result = cli.Wait(10s);
    close(device);
    close(terminal);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->exit_code, 0) << result->err;
    EXPECT_NE(result->err.find("Caribration Done"), std::string::npos) << result->err;
}

}  // namespace
}  // namespace tellwick::cli::testing
