// The window bridge on the Win32 main dialog. Calls from the dialog's own thread act at once;
// calls from the receive and sender threads are queued to it in the order each thread made
// them (a posted message wakes it) and never wait for it; their boxes, and those of posted
// tasks, open one at a time from the window's queue of boxes (dialog/box_queue.h), from the
// message loop, and leave the dialog usable; so does a button's box asked for while one of
// them is up or waiting (dialog/operation_box.h). Tasks posted to the owner run from the message
// loop only, never inside an operation under way on the dialog's thread, nor inside a box
// (dialog/window_call_order.h).
#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <optional>

#include "core/window_bridge.h"
#include "dialog/box_queue.h"
#include "dialog/window_call_order.h"

namespace tellwick::win32ui {

class DialogBridge final : public WindowBridge {
public:
    // Posted to the dialog when queued calls wait.
    static constexpr UINT kRunQueuedMessage = WM_APP + 1;
    // Posted as a queued box opens: the dialog is enabled again inside the box's loop.
    static constexpr UINT kReenableMessage = WM_APP + 2;
    // The dialog's update timer, its one-shot wait on a service answer, and the timer of what
    // follows a dismissed box.
    static constexpr UINT_PTR kUpdateTimerId = 0;
    static constexpr UINT_PTR kAnswerTimerId = 1;
    static constexpr UINT_PTR kFollowUpTimerId = 2;

    DialogBridge();
    ~DialogBridge() override = default;
    DialogBridge(const DialogBridge&) = delete;
    DialogBridge& operator=(const DialogBridge&) = delete;

    // Once the controls exist, before any worker thread runs.
    void Attach(HWND dialog, HWND status_bar);
    // Window thread: the target box changed (CBN_SELCHANGE, CBN_EDITCHANGE).
    void OnTargetComboChanged(int notification);
    // Window thread, for kRunQueuedMessage: opens the box that waited for it, then runs the
    // queued worker calls and posted tasks in order.
    void OnRunQueuedMessage();
    // Window thread, for kReenableMessage and for kFollowUpTimerId's expiry.
    void OnReenableMessage();
    void OnFollowUpTimer();
    // Held by an operation of the dialog's thread while it runs a loop of its own (the close
    // question) in a dialog::OwnLoopScope: tasks posted and boxes queued meanwhile wait until
    // it has returned.
    dialog::WindowCallOrder& call_order() { return calls_; }
    dialog::BoxQueue& boxes() { return boxes_; }
    // `follower` runs on the window's thread after each control event has been applied.
    void FollowControlEvents(std::function<void(ControlEvent)> follower);
    // Window thread: closes the box shown from the queue and drops those still waiting, with
    // what follows them; the workers must have stopped.
    void CloseWorkerBoxes();
    // Window thread: shows the display calls queued so far; a box among them joins the queue.
    void FlushDisplayCalls() { FlushDisplayCallsInline(); }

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
    // Window thread: shows the queued display calls inside another handler, opening no box
    // there.
    void FlushDisplayCallsInline();
    // On the window thread: earlier worker calls first, then `action`. Elsewhere: queued.
    void Act(std::function<void()> action);
    void SetItemText(int control_id, std::string_view text);
    void OpenQueuedBox(const dialog::QueuedBox& box);
    void RunQueuedBox(const dialog::QueuedBox& box);

    HWND dialog_ = nullptr;
    HWND status_bar_ = nullptr;
    DWORD window_thread_ = 0;
    dialog::WindowCallOrder calls_;
    // Kept on the window thread for the sender thread, which must never wait for it.
    std::atomic<int> target_index_{-1};
    // Window thread only. A queued box opens from the queue's own message, never inside
    // another handler (a timer tick, a button): the box's loop would run that handler again.
    bool may_open_boxes_ = false;
    dialog::BoxQueue boxes_;
    std::optional<dialog::QueuedBox> deferred_box_;  // to open from the next message
    HWND open_box_ = nullptr;
    std::function<void(ControlEvent)> control_event_follower_;
};

}  // namespace tellwick::win32ui
