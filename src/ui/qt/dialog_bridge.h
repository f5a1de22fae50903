// The window bridge on the main dialog. Calls from the window's own thread act at once;
// display calls from the receive and sender threads are queued to the window's thread in the
// order each thread made them and never wait for it; their boxes, and those of posted tasks,
// open one at a time from the window's queue of boxes (dialog/box_queue.h) and block nothing.
// A box of an operation of the window's thread (a button) is the window's own, modal, unless
// a box of the queue is up or waiting: then it joins the queue (dialog/operation_box.h).
// Tasks posted to the owner are kept apart from the display calls: they run from the window's
// event loop only, never inside an operation that is under way on the window's thread.
#pragma once

#include <QPointer>
#include <QTimer>
#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "core/window_bridge.h"
#include "dialog/box_queue.h"
#include "dialog/window_call_order.h"
#include "ui/qt/dialog_controls.h"

class QMessageBox;

namespace tellwick::ui {

class DialogBridge final : public WindowBridge {
public:
    DialogBridge(QWidget& window, const DialogControls& controls);
    ~DialogBridge() override;
    DialogBridge(const DialogBridge&) = delete;
    DialogBridge& operator=(const DialogBridge&) = delete;

    // Once the controls exist: follows the fields that worker threads may read.
    void Attach();
    // Closes the box shown from the queue and drops those still waiting, with what follows
    // them; the workers must have stopped.
    void CloseWorkerBoxes();
    // Shows the display calls that workers queued so far, in order. Window thread only.
    void FlushDisplayCalls();

    // Held by an operation of the window's thread while it runs an event loop of its own (a
    // message box, the file chooser) in a dialog::OwnLoopScope: tasks posted and boxes queued
    // meanwhile wait until it has returned.
    dialog::WindowCallOrder& call_order() { return calls_; }
    // The boxes of workers and posted tasks, held while the window's own box is up.
    dialog::BoxQueue& boxes() { return boxes_; }
    // `follower` runs on the window's thread after each control event has been applied.
    void FollowControlEvents(std::function<void(ControlEvent)> follower);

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
    bool OnWindowThread() const;
    // On the window thread: earlier worker calls first, then `action`. Elsewhere: queued.
    void Act(std::function<void()> action);
    void OpenQueuedBox(const dialog::QueuedBox& box);
    // Puts the keyboard where the next step is, and never on a control the event disabled.
    void MoveFocusAfter(ControlEvent event);
    void RefreshTargetIndex();
    void RefreshTexts();

    QWidget& window_;
    const DialogControls& controls_;

    // Worker display calls and posted tasks; the window's thread is woken by a queued
    // invocation.
    dialog::WindowCallOrder calls_;

    // Kept on the window thread for the sender thread, which must never wait for it.
    std::atomic<int> target_index_{-1};
    std::mutex texts_mutex_;
    std::string port_text_;
    std::string calibration_text_;

    // Window thread only: the boxes of workers and posted tasks, the one up now, and the
    // timer of what follows a dismissed box.
    dialog::BoxQueue boxes_;
    QPointer<QMessageBox> open_box_;
    QTimer follow_up_timer_;
    std::function<void(ControlEvent)> control_event_follower_;
};

}  // namespace tellwick::ui
