// Whole updates against a device that misbehaves on the line. Whatever the fault, the update
// must end, byte for byte, with no thread left behind.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "devsim/pty_device.h"
#include "reliability_host.h"
#include "support/temp_image_file.h"
#include "support/test_image.h"
#include "support/thread_probe.h"
#include "update/firmware_image.h"
#include "update/update_engine.h"

namespace tellwick::testing {
namespace {

using namespace std::chrono_literals;

// Generous: an update here takes a second or two; a hang is what these limits catch.
constexpr auto kUpdateLimit = 60s;
constexpr auto kThreadLimit = 5s;

struct FaultCase {
    std::string name;
    std::function<void(devsim::DeviceOptions&)> faults;
    std::uint32_t image_size = 8 * 1024;
    double host_speedup = 10;  // the host's pauses; the device keeps real time
    bool expect_resends = false;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const FaultCase& c, std::ostream* os) {
    *os << c.name;
}

std::string CaseName(const ::testing::TestParamInfo<FaultCase>& info) {
    return info.param.name;
}

class UpdateUnderFaults : public ::testing::TestWithParam<FaultCase> {};

TEST_P(UpdateUnderFaults, CompletesWithTheImageIntactAndNoThreadLeft) {
    const FaultCase& c = GetParam();
    const auto image = TestImage(c.image_size);
    TempImageFile file(image);
    ASSERT_FALSE(file.path().empty());

    devsim::DeviceOptions options;
    options.seed = 11;
    c.faults(options);
    devsim::PtyDevice device(options);
    auto host = std::make_unique<ReliabilityHost>(device.path(), c.host_speedup);
    const int idle_threads = ThreadCount();  // device and engine, no port open

    ASSERT_TRUE(host->LoadOpenAndStart(file.path()));

    const auto summary = device.WaitForUpdate(kUpdateLimit);
    ASSERT_TRUE(summary.has_value())
        << "no DoneNotice; phase " << static_cast<int>(host->engine.update().phase());
    EXPECT_EQ(summary->image_size, c.image_size);
    EXPECT_TRUE(summary->image == image) << "the device received other bytes";
    EXPECT_EQ(device.violations(), 0u);
    for (const auto& v : device.violation_texts()) {
        ADD_FAILURE() << v;
    }
    if (c.expect_resends) {
        EXPECT_GT(summary->resends, 0u);
    }

    // The host takes the DoneNotice: the sender thread ends and the running flag clears.
    auto& update = host->engine.update();
    EXPECT_TRUE(WaitUntil(
        host->bridge, [&] { return !update.running(); }, 20s));
    EXPECT_FALSE(update.sender_running());
    EXPECT_EQ(update.phase(), UpdatePhase::Done);

    EXPECT_TRUE(host->engine.ClosePort());
    EXPECT_TRUE(WaitForThreadCount(idle_threads, kThreadLimit))
        << ThreadCount() << " threads, " << idle_threads << " before the port was opened";
}

INSTANTIATE_TEST_SUITE_P(
    DeviceFaults, UpdateUnderFaults,
    ::testing::Values(
        FaultCase{"CleanLine", [](devsim::DeviceOptions&) {}},
        FaultCase{"NoiseBetweenFrames", [](devsim::DeviceOptions& o) { o.noise_rate = 0.5; }},
        FaultCase{"JunkBurstsOverOneKiB",
                  [](devsim::DeviceOptions& o) { o.junk_burst_rate = 0.15; }},
        FaultCase{"RepliesWithWrongCheckBytes",
                  [](devsim::DeviceOptions& o) { o.bad_check_rate = 0.3; }},
        FaultCase{"RepliesCutIntoPieces", [](devsim::DeviceOptions& o) { o.split_replies = true; }},
        FaultCase{"EveryBlockAskedForTwice",
                  [](devsim::DeviceOptions& o) { o.resend_same_rate = 1.0; }, 8 * 1024, 10, true},
        FaultCase{"JumpsBack", [](devsim::DeviceOptions& o) { o.resend_back_rate = 0.1; }, 8 * 1024,
                  10, true},
        FaultCase{"AllFaultsAtOnce",
                  [](devsim::DeviceOptions& o) {
                      o.noise_rate = 0.3;
                      o.junk_burst_rate = 0.05;
                      o.bad_check_rate = 0.2;
                      o.split_replies = true;
                      o.resend_same_rate = 0.2;
                      o.resend_back_rate = 0.05;
                  },
                  8 * 1024, 10, true},
        // Real time and line speed: the host's own pauses and the wire set the pace.
        FaultCase{"AllFaultsAt115200BaudInRealTime",
                  [](devsim::DeviceOptions& o) {
                      o.emulate_baud = true;
                      o.noise_rate = 0.3;
                      o.junk_burst_rate = 0.05;
                      o.bad_check_rate = 0.2;
                      o.split_replies = true;
                      o.resend_same_rate = 0.2;
                      o.resend_back_rate = 0.05;
                  },
                  3 * 1024, 1, true}),
    CaseName);

}  // namespace
}  // namespace tellwick::testing
