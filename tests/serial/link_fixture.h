// A serial link on a pseudo-terminal, with a recording window and parser handlers.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "protocol/frame.h"
#include "protocol/frame_parser.h"
#include "support/pty_pair.h"
#include "serial/posix/serial_link_posix.h"
#include "serial/serial_link.h"
#include "support/recording_bridge.h"
#include "support/recording_handlers.h"
#include "support/wait_for.h"

namespace tellwick::testing {

using namespace std::chrono_literals;

// Sees what crosses the line. Can hold the receive thread inside its first chunk, so that a
// test can queue bytes behind it and see how the next passes take them.
class LineRecorder : public LineObserver {
public:
    void HoldFirstChunk() { hold_ = true; }
    bool WaitForFirstChunk(std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return held_; });
    }
    void Release() {
        {
            std::lock_guard lock(mutex_);
            hold_ = false;
        }
        changed_.notify_all();
    }

    std::vector<std::size_t> chunk_sizes() const {
        std::lock_guard lock(mutex_);
        return chunk_sizes_;
    }
    std::vector<std::uint8_t> received() const {
        std::lock_guard lock(mutex_);
        return received_;
    }
    std::vector<std::vector<std::uint8_t>> sent() const {
        std::lock_guard lock(mutex_);
        return sent_;
    }

    void OnSent(std::span<const std::uint8_t> frame) override {
        std::lock_guard lock(mutex_);
        sent_.emplace_back(frame.begin(), frame.end());
    }
    void OnReceived(std::span<const std::uint8_t> chunk) override {
        std::unique_lock lock(mutex_);
        chunk_sizes_.push_back(chunk.size());
        received_.insert(received_.end(), chunk.begin(), chunk.end());
        held_ = true;
        changed_.notify_all();
        changed_.wait(lock, [&] { return !hold_; });
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool hold_ = false;
    bool held_ = false;
    std::vector<std::size_t> chunk_sizes_;
    std::vector<std::uint8_t> received_;
    std::vector<std::vector<std::uint8_t>> sent_;
};

class LinkTest : public ::testing::Test {
protected:
    void OpenOnPty() {
        bridge.port_text = pty.path();
        link.OpenPort();
        ASSERT_TRUE(link.IsOpen()) << Messages();
    }

    std::string Messages() const {
        std::string text;
        for (const auto& c : bridge.calls("ShowMessage")) text += c.text + " / " + c.detail + "\n";
        return text;
    }

    // Waits until the handlers have seen `count` calls; false on time-out.
    bool WaitForHandlerCalls(std::size_t count, std::chrono::milliseconds timeout) {
        return WaitFor([&] { return handlers.calls().size() >= count; }, timeout);
    }

    // Bridge calls by name, from `from` on.
    std::vector<std::string> OpsSince(std::size_t from = 0) const {
        std::vector<std::string> ops;
        const auto calls = bridge.calls();
        for (std::size_t i = from; i < calls.size(); ++i) {
            ops.push_back(calls[i].op + "(" + calls[i].text + ")");
        }
        return ops;
    }

    PtyPair pty;
    RecordingBridge bridge;
    RecordingHandlers handlers;
    FrameParser parser{handlers};
    SerialLink link{bridge, parser};
};

// `count` TemperatureReply frames of 10 bytes each, numbered; and the handler calls they give.
inline std::vector<std::uint8_t> NumberedReplies(int count, std::vector<std::string>* calls) {
    std::vector<std::uint8_t> stream;
    for (int i = 0; i < count; ++i) {
        // 0x11 and 0x13 are XON and XOFF: ordinary bytes on this line.
        const std::uint8_t payload[] = {static_cast<std::uint8_t>(i >> 8),
                                        static_cast<std::uint8_t>(i), 0x11, 0x13};
        std::uint8_t frame[16];
        const auto n = BuildStandardFrame(0xDD, payload, frame);
        stream.insert(stream.end(), frame, frame + n);
        if (calls)
            calls->push_back("Temperature:" + Hex(payload));
    }
    return stream;
}

}  // namespace tellwick::testing
