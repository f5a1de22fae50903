// A Transmitter that keeps every frame handed to it, and notes where each call fell among
// the bridge's calls, so that a test can check what came first.
#pragma once

#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "core/transmitter.h"
#include "support/hex.h"
#include "support/recording_bridge.h"

namespace tellwick::testing {

class CapturingTransmitter : public Transmitter {
public:
    explicit CapturingTransmitter(const RecordingBridge& bridge) : bridge_(bridge) {}

    WriteResult Transmit(std::span<const std::uint8_t> frame) override {
        std::lock_guard lock(mutex_);
        frames_.push_back(Hex(frame));
        transmit_after_.push_back(bridge_.calls().size());
        return {static_cast<std::uint32_t>(frame.size()), WriteEnd::Sent};
    }
    void ClearLineErrors() override {
        std::lock_guard lock(mutex_);
        clear_after_.push_back(bridge_.calls().size());
    }

    std::vector<std::string> frames() const {
        std::lock_guard lock(mutex_);
        return frames_;
    }
    // The number of bridge calls made before each Transmit / ClearLineErrors.
    std::vector<std::size_t> transmit_after() const {
        std::lock_guard lock(mutex_);
        return transmit_after_;
    }
    std::vector<std::size_t> clear_after() const {
        std::lock_guard lock(mutex_);
        return clear_after_;
    }

private:
    const RecordingBridge& bridge_;
    mutable std::mutex mutex_;
    std::vector<std::string> frames_;
    std::vector<std::size_t> transmit_after_;
    std::vector<std::size_t> clear_after_;
};

}  // namespace tellwick::testing
