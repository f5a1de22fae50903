// The window, for the console: texts and progress go to the console output; message boxes
// return at once (no user is there to dismiss them): those of the worker threads, such as
// "Done", are printed as lines, those of the loop's thread are the failures that the command
// reports as its reason. The update timer and posted tasks run on the event loop, and the
// user's choices come from the command line.
#pragma once

#include <chrono>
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

class ConsoleBridge final : public WindowBridge {
public:
    // The update timer ticks no faster than this: the console needs no 10 ms tick.
    static constexpr std::chrono::milliseconds kFastestTick{250};

    // Must be made on the thread that runs `loop`.
    ConsoleBridge(EventLoop& loop, ConsoleOutput& output);

    // The user's choices; set before any worker thread starts.
    void set_port_text(std::string text) { port_text_ = std::move(text); }
    void set_target_index(int index) { target_index_ = index; }
    void set_calibration_text(std::string text) { calibration_text_ = std::move(text); }

    // WindowBridge.
    void SetStatusText(std::string_view text) override;
    void SetProgress(int position) override;
    void SetPercentText(std::string_view) override;
    // The answers reach the command as events; the fields are the window's.
    void SetVersionText(std::string_view) override {}
    void SetTemperatureText(std::string_view) override {}
    void SetImagePath(std::string_view) override {}
    // Nobody is there to dismiss a box, so what follows one never comes: the command ends
    // the update and the port itself.
    void ShowMessage(std::string_view text, MessageIcon icon, std::string_view detail,
                     AfterBox after) override;
    void ApplyControls(ControlEvent) override {}
    void StartUpdateTimer(int intervalMs) override;
    void StopUpdateTimer() override;
    void StartAnswerTimer(int delayMs) override;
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
};

}  // namespace tellwick::cli
