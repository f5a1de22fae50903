// The one way in which the logic reaches the window: texts, progress, control availability,
// message boxes, the update and answer timers, and the user's choices. The Qt dialog implements it,
// and so do the console tool and the tests.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tellwick {

enum class ControlEvent { PortOpened, PortClosed, UpdateStarted, UpdateStopped, UpdateDone };

enum class MessageIcon { WarningIcon, NoIcon, StopIcon };

// What follows a box once the person has dismissed it: `then` runs on the window's thread
// `delay` later, from a timer of the window, never on the thread that asked for the box.
struct AfterBox {
    std::chrono::milliseconds delay{0};
    std::function<void()> then;
};

// Calls may come from the UI thread, the receive thread and the sender thread. The calls of
// one thread take effect in the order they were made. No call made by a worker thread waits
// for the UI thread, nor for the person.
class WindowBridge {
public:
    virtual ~WindowBridge() = default;

    virtual void SetStatusText(std::string_view text) = 0;
    virtual void SetProgress(int position) = 0;  // 0..100
    virtual void SetPercentText(std::string_view text) = 0;
    virtual void SetVersionText(std::string_view text) = 0;
    virtual void SetTemperatureText(std::string_view text) = 0;
    virtual void SetImagePath(std::string_view path) = 0;
    // `detail` is an optional second line under the text, such as the system's reason.
    // From a worker thread, or from a task posted to the owner, the box joins the window's
    // queue of boxes and the call returns at once: the boxes open from the window's event
    // loop one at a time, each once the one before it has been dismissed, and the window
    // stays usable meanwhile. From an operation of the window's thread (a button) the box is
    // the window's own and the call returns once it has been dismissed; but while a box of the
    // queue is up or waiting, it joins the queue behind them instead and the call returns at
    // once. Either way `after` follows the dismissal.
    virtual void ShowMessage(std::string_view text, MessageIcon icon = MessageIcon::WarningIcon,
                             std::string_view detail = {}, AfterBox after = {}) = 0;
    virtual void ApplyControls(ControlEvent event) = 0;
    virtual void StartUpdateTimer(int intervalMs) = 0;
    virtual void StopUpdateTimer() = 0;
    // The wait on a service answer: a one-shot timer of the window. `delayMs` after the start
    // the owner calls TellwickEngine::OnAnswerTimer on its thread, once; a new start replaces
    // the wait before it.
    virtual void StartAnswerTimer(int delayMs) = 0;

    virtual std::string GetPortText() = 0;
    virtual int GetTargetIndex() = 0;  // 0, 1, 2, or -1 when no entry is selected
    virtual std::string GetCalibrationText() = 0;

    // The open-file chooser: one file type shown as `filterLabel` with `pattern`. Returns the
    // chosen full path, or nothing when the chooser is left without OK. UI thread only.
    virtual std::optional<std::string> ChooseOpenFile(std::string_view filterLabel,
                                                      std::string_view pattern) = 0;

    // Runs `task` later on the thread that owns the window, for work that a worker thread may
    // not do itself (closing the port it reads from). Never waits.
    virtual void PostToOwner(std::function<void()> task) = 0;
};

}  // namespace tellwick
