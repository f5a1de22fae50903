// ReplyHandlers that record each call as "Name" or "Name:payload hex": "Phase:01", "Ready",
// "Done", "BlockAck:05 00 00 01", "Version:88 01 02 0A", "Calibration", "Temperature:41 CC 00 00".
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "protocol/reply_handlers.h"
#include "support/hex.h"

namespace tellwick::testing {

class RecordingHandlers : public ReplyHandlers {
public:
    std::vector<std::string> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    // The oldest call, taken out of the record; nothing when none is left.
    std::optional<std::string> Pop() {
        std::lock_guard lock(mutex_);
        if (calls_.empty())
            return std::nullopt;
        std::string oldest = std::move(calls_.front());
        calls_.erase(calls_.begin());
        return oldest;
    }
    void Clear() {
        std::lock_guard lock(mutex_);
        calls_.clear();
    }
    void HandleReadyNotice() override { Add("Ready"); }
    void HandleDoneNotice() override { Add("Done"); }
    void HandlePhaseReply(std::uint8_t subcode) override {
        Add("Phase:" + Hex(std::span(&subcode, 1)));
    }
    void HandleBlockAck(std::span<const std::uint8_t> p) override { Add("BlockAck:" + Hex(p)); }
    void HandleVersionReply(std::span<const std::uint8_t> p) override { Add("Version:" + Hex(p)); }
    void HandleCalibrationDone() override { Add("Calibration"); }
    void HandleTemperatureReply(std::span<const std::uint8_t> p) override {
        Add("Temperature:" + Hex(p));
    }

private:
    void Add(std::string s) {
        std::lock_guard lock(mutex_);
        calls_.push_back(std::move(s));
    }
    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
};

}  // namespace tellwick::testing
