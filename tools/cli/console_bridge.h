// The window, for the console: texts and progress go to the console output, message boxes
// are recorded for the running command (no user is there to dismiss them, so they return at
// once), the update timer and posted tasks run on the event loop, and the user's choices
// come from the command line.
#pragma once

#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/window_bridge.h"

namespace tellwick::cli {

class ConsoleOutput;
class EventLoop;

struct ShownMessage {
    std::string text;
    MessageIcon icon = MessageIcon::WarningIcon;
    std::string detail;
    bool from_worker = false;  // shown by a receive or sender thread, not the loop's thread
};

class ConsoleBridge final : public WindowBridge {
public:
    // Must be made on the thread that runs `loop`.
    ConsoleBridge(EventLoop& loop, ConsoleOutput& output);

    // The user's choices; set before any worker thread starts.
    void set_port_text(std::string text) { port_text_ = std::move(text); }
    void set_target_index(int index) { target_index_ = index; }
    void set_calibration_text(std::string text) { calibration_text_ = std::move(text); }

    // What the engine has reported so far. Any thread.
    std::size_t message_count() const;
    std::optional<ShownMessage> message(std::size_t index) const;
    // The last non-empty text set into the version or temperature field.
    std::optional<std::string> version_text() const;
    std::optional<std::string> temperature_text() const;
    // The highest position the progress has reached, -1 before any.
    int highest_progress() const;

    // WindowBridge.
    void SetStatusText(std::string_view text) override;
    void SetProgress(int position) override;
    void SetPercentText(std::string_view) override;
    void SetVersionText(std::string_view text) override;
    void SetTemperatureText(std::string_view text) override;
    void SetImagePath(std::string_view) override {}
    void ShowMessage(std::string_view text, MessageIcon icon, std::string_view detail) override;
    void ApplyControls(ControlEvent) override {}
    void StartUpdateTimer(int intervalMs) override;
    void StopUpdateTimer() override;
    std::string GetPortText() override { return port_text_; }
    int GetTargetIndex() override { return target_index_; }
    std::string GetCalibrationText() override { return calibration_text_; }
    std::optional<std::string> ChooseOpenFile(std::string_view, std::string_view) override {
        return std::nullopt;  // the console names its file on the command line
    }
    void PostToOwner(std::function<void()> task) override;

private:
    EventLoop& loop_;
    ConsoleOutput& output_;
    const std::thread::id owner_;
    std::string port_text_;
    int target_index_ = 0;
    std::string calibration_text_;

    mutable std::mutex mutex_;
    std::vector<ShownMessage> messages_;
    std::optional<std::string> version_text_;
    std::optional<std::string> temperature_text_;
    int highest_progress_ = -1;
};

}  // namespace tellwick::cli
