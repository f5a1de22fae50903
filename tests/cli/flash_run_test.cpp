// FlashRun as a front end with many ports uses it: one per port, each on a thread of its own,
// each yielding its own record; one port's end never touches another's.
#include "flash_run.h"

#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "console_output.h"
#include "devsim/pty_device.h"
#include "port_probe.h"
#include "support/temp_image_file.h"
#include "support/test_image.h"

namespace tellwick::cli {
namespace {

using namespace std::chrono_literals;
using testing::PortIsFree;

class NullSink final : public OutputSink {
public:
    void Write(std::string_view) override {}
};

FlashJob Job(const std::string& port, const std::string& image) {
    FlashJob job;
    job.port = port;
    job.image_path = image;
    return job;
}

TEST(FlashRunTest, TwoPortsAtOnceEachWithItsOwnOutcome) {
    devsim::PtyDevice honest;
    devsim::DeviceOptions silent_options;
    silent_options.silent = true;
    devsim::PtyDevice silent(silent_options);
    const tellwick::testing::TempImageFile file(tellwick::testing::TestImage(3000));
    const std::string& image = file.path();

    NullSink sink_a, sink_b;
    ConsoleOutput out_a(sink_a, ProgressStyle::Lines), out_b(sink_b, ProgressStyle::Lines);
    FlashRun run_a(Job(honest.path(), image), out_a);
    FlashRun run_b(Job(silent.path(), image), out_b);
    CommandRecord a, b;
    std::thread thread_a([&] { a = run_a.Run(); });
    std::thread thread_b([&] { b = run_b.Run(); });

    // The honest port ends on its own while the silent one still waits; then the silent one
    // is stopped from this thread, as a front end does on Ctrl-C.
    thread_a.join();
    ASSERT_TRUE(silent.WaitForHostFrames(1, 10s));
    run_b.Interrupt(SIGINT);
    thread_b.join();

    EXPECT_TRUE(a.success) << a.reason;
    ASSERT_TRUE(a.flash);
    EXPECT_EQ(a.flash->blocks, 24u);
    EXPECT_EQ(a.flash->blocks_accepted, 24u);
    const auto summary = honest.WaitForUpdate(5s);
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->image_crc, a.flash->image_crc);

    EXPECT_FALSE(b.success);
    EXPECT_EQ(b.reason, "interrupted by SIGINT: the update was stopped and the port closed");
    EXPECT_EQ(b.port, silent.path());
    EXPECT_TRUE(PortIsFree(honest.path()));
    EXPECT_TRUE(PortIsFree(silent.path()));
    std::filesystem::remove(image);
}

}  // namespace
}  // namespace tellwick::cli
