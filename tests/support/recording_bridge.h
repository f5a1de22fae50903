// A WindowBridge for tests: records every call with its arguments and the thread it came
// from, and answers the user's choices from values that the test sets.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/window_bridge.h"

namespace tellwick::testing {

struct BridgeCall {
    std::string op;    // "SetStatusText", "ShowMessage", ...
    std::string text;  // the text argument, or the number in decimal
    int value = 0;     // SetProgress position, timer interval, ControlEvent, MessageIcon
    std::string detail{};
    std::thread::id thread{};
};

class RecordingBridge : public WindowBridge {
public:
    // Answers.
    std::string port_text;
    int target_index = 0;
    std::string calibration_text;
    std::optional<std::string> chosen_file;

    // When set, each box stays up until DismissMessage(), which dismisses the oldest and runs
    // what follows it on the calling thread; else what follows a box runs at once. ShowMessage
    // itself never waits.
    void HoldMessages(bool hold);
    void DismissMessage();
    // Waits until `count` ShowMessage calls have been made; false on time-out.
    bool WaitForMessages(std::size_t count, std::chrono::milliseconds timeout);
    // Waits until a call satisfies `pred`; false on time-out.
    bool WaitFor(const std::function<bool(const BridgeCall&)>& pred,
                 std::chrono::milliseconds timeout);

    // Runs the tasks posted to the owner so far, on the calling thread.
    std::size_t RunPosted();

    std::vector<BridgeCall> calls() const;
    std::vector<BridgeCall> calls(const std::string& op) const;
    std::vector<std::string> texts(const std::string& op) const;
    // The calls from the `from`th on as "Op text" ("Op" alone without a text), the reads of
    // the target index left out: what the window was told, in order.
    std::vector<std::string> ops(std::size_t from = 0) const;
    std::optional<BridgeCall> last(const std::string& op) const;
    std::string status_text() const;  // the last status text set, "" if none
    void Clear();

    // WindowBridge.
    void SetStatusText(std::string_view text) override;
    void SetProgress(int position) override;
    void SetPercentText(std::string_view text) override;
    void SetVersionText(std::string_view text) override;
    void SetTemperatureText(std::string_view text) override;
    void SetImagePath(std::string_view path) override;
    void ShowMessage(std::string_view text, MessageIcon icon, std::string_view detail,
                     AfterBox after) override;
    void ApplyControls(ControlEvent event) override;
    void StartUpdateTimer(int intervalMs) override;
    void StopUpdateTimer() override;
    void StartAnswerTimer(int delayMs) override;
    std::string GetPortText() override;
    int GetTargetIndex() override;
    std::string GetCalibrationText() override;
    std::optional<std::string> ChooseOpenFile(std::string_view filterLabel,
                                              std::string_view pattern) override;
    void PostToOwner(std::function<void()> task) override;

private:
    void Record(BridgeCall call);

    mutable std::mutex mutex_;
    std::condition_variable_any changed_;
    std::vector<BridgeCall> calls_;
    std::deque<std::function<void()>> posted_;
    bool hold_messages_ = false;
    std::deque<std::function<void()>> open_boxes_;  // what follows each box that is up
};

}  // namespace tellwick::testing
