// The host side of a reliability test: the engine that the dialog and the console tool use,
// on a recording window, with its pauses sped up by `speedup` (the device keeps real time).
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "core/clock.h"
#include "engine/tellwick_engine.h"
#include "support/recording_bridge.h"
#include "support/wait_for.h"

namespace tellwick::testing {

struct ReliabilityHost {
    ReliabilityHost(const std::string& port, double speedup) : clock(speedup) {
        bridge.port_text = port;
        // The device keeps real time: two seconds of real time for a block's answer, whatever
        // the speed-up, so that a loaded machine never makes the engine repeat a block that
        // the device has answered; a block goes out again only when its answer is truly lost.
        engine.update().SetBlockAnswerTimeout(std::chrono::duration_cast<Clock::Duration>(
            std::chrono::duration<double>(2.0 * speedup)));
    }
    RecordingBridge bridge;
    ScaledClock clock;
    TellwickEngine engine{bridge, clock};

    // What a technician does before an update: load the image, open the port, press Start.
    ::testing::AssertionResult LoadOpenAndStart(const std::string& image_path) {
        if (!engine.loader().LoadFromPath(image_path))
            return ::testing::AssertionFailure() << "the image " << image_path << " did not load";
        engine.OpenPort();
        if (!engine.link().IsOpen())
            return ::testing::AssertionFailure() << "the port did not open";
        engine.StartUpdate();
        return ::testing::AssertionSuccess();
    }
};

// Polls `condition` until it holds or `timeout` has passed; runs the tasks that worker threads
// posted to the owner meanwhile, as the window's event loop would.
inline bool WaitUntil(RecordingBridge& bridge, const std::function<bool()>& condition,
                      std::chrono::milliseconds timeout) {
    return WaitFor(
        [&] {
            bridge.RunPosted();
            return condition();
        },
        timeout, std::chrono::milliseconds(2));
}

}  // namespace tellwick::testing
