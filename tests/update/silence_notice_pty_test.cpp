// The update timer's notice over Reset or Connecting when nothing answers, through the whole
// engine, the serial link and the simulated device, on a sped-up clock: ten seconds of the
// protocol's time take a tenth of a second.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "core/clock.h"
#include "devsim/pty_device.h"
#include "engine/tellwick_engine.h"
#include "service/answer_faults.h"
#include "support/recording_bridge.h"

namespace tellwick::testing {
namespace {

using namespace std::chrono_literals;

TEST(UpdateSilenceOverTheLine, ResetShowsWhyNothingMovesOn) {
    const auto image_path = std::filesystem::path(::testing::TempDir()) /
                            ("silence_" + std::to_string(getpid()) + ".bin");
    std::ofstream(image_path, std::ios::binary) << std::string(300, '\x5A');
    const struct {
        const char* name;
        std::function<void(devsim::DeviceOptions&)> device;
        std::string notice;
        UpdatePhase phase = UpdatePhase::Reset;
    } cases[] = {
        {"silent", [](auto& d) { d.silent = true; }, "Reset: no answer from the device for 10 s"},
        {"no such target", [](auto& d) { d.lacks_target = 0; },
         "Connecting: no answer from the device for 10 s", UpdatePhase::Connecting},
        {"echo", [](auto& d) { d.echo = true; }, std::string(kLineEchoStatusText)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        devsim::DeviceOptions options;
        c.device(options);
        devsim::PtyDevice device(options);
        RecordingBridge bridge;
        bridge.port_text = device.path();
        ScaledClock clock(100);
        TellwickEngine engine(bridge, clock);
        ASSERT_TRUE(engine.loader().LoadFromPath(image_path.string()));
        engine.OpenPort();
        ASSERT_TRUE(engine.link().IsOpen());
        engine.StartUpdate();
        // The window's timer, ticking until the notice shows.
        const auto until = std::chrono::steady_clock::now() + 5s;
        while (bridge.status_text() != c.notice && std::chrono::steady_clock::now() < until) {
            engine.OnUpdateTimer();
            PauseUnlessStopped(2ms, {});
        }
        EXPECT_EQ(bridge.status_text(), c.notice);
        // From then on a tick shows the notice alone, never the phase text before it: a
        // console, which keeps every text as a line, would print the two by turns.
        const std::size_t from = bridge.calls().size();
        engine.OnUpdateTimer();
        EXPECT_EQ(bridge.ops(from), std::vector<std::string>{"SetStatusText " + c.notice});
        EXPECT_EQ(engine.update().phase(), c.phase);
        // Nothing is sent differently: the reset request goes on being repeated.
        EXPECT_TRUE(engine.update().sender_running());
        engine.StopUpdate();
        EXPECT_TRUE(engine.ClosePort());
    }
    std::filesystem::remove(image_path);
}

}  // namespace
}  // namespace tellwick::testing
