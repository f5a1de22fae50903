// A window for the benchmark's own child runs: answers the port and the target, tells the
// waiting thread when the update is done, and prints messages to stderr.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

#include "core/window_bridge.h"

namespace tellwick::bench {

class QuietBridge final : public WindowBridge {
public:
    explicit QuietBridge(std::string port) : port_(std::move(port)) {}

    // Runs tasks posted to the owner until the update is done or `limit` has passed. True
    // when the device's DoneNotice ended the update.
    bool RunUntilDone(std::chrono::milliseconds limit);
    bool lost() const;

    void SetStatusText(std::string_view) override {}
    void SetProgress(int) override {}
    void SetPercentText(std::string_view) override {}
    void SetVersionText(std::string_view) override {}
    void SetTemperatureText(std::string_view) override {}
    void SetImagePath(std::string_view) override {}
    void ShowMessage(std::string_view text, MessageIcon icon, std::string_view detail,
                     AfterBox after) override;
    void ApplyControls(ControlEvent event) override;
    void StartUpdateTimer(int) override {}
    void StopUpdateTimer() override {}
    void StartAnswerTimer(int) override {}
    std::string GetPortText() override { return port_; }
    int GetTargetIndex() override { return 0; }
    std::string GetCalibrationText() override { return {}; }
    std::optional<std::string> ChooseOpenFile(std::string_view, std::string_view) override {
        return std::nullopt;
    }
    void PostToOwner(std::function<void()> task) override;

private:
    std::string port_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::function<void()>> posted_;
    bool done_ = false;
    bool lost_ = false;
};

}  // namespace tellwick::bench
