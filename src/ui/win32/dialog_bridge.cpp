#include "ui/win32/dialog_bridge.h"

#include <commctrl.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <utility>

#include "core/worker_stop.h"
#include "dialog/control_availability.h"
#include "dialog/dialog_commands.h"
#include "dialog/dialog_template.h"
#include "dialog/operation_box.h"
#include "dialog/own_loop_scope.h"
#include "serial/win32/windows_text.h"
#include "ui/win32/message_box.h"
#include "ui/win32/open_file_chooser.h"
#include "ui/win32/window_text.h"

namespace tellwick::win32ui {

DialogBridge::DialogBridge()
    : calls_([this] { PostMessageW(dialog_, kRunQueuedMessage, 0, 0); }),
      boxes_({[this](const dialog::QueuedBox& box) { OpenQueuedBox(box); },
              [this](std::chrono::milliseconds delay) {
                  SetTimer(dialog_, kFollowUpTimerId, static_cast<UINT>(delay.count()), nullptr);
              },
              [this] {
                  if (open_box_ != nullptr)
                      SetForegroundWindow(open_box_);
              }}) {}

void DialogBridge::Attach(HWND dialog, HWND status_bar) {
    dialog_ = dialog;
    status_bar_ = status_bar;
    window_thread_ = GetWindowThreadProcessId(dialog, nullptr);
    OnTargetComboChanged(CBN_SELCHANGE);
}

bool DialogBridge::OnWindowThread() const {
    return GetCurrentThreadId() == window_thread_;
}

void DialogBridge::FlushDisplayCallsInline() {
    const bool outer = std::exchange(may_open_boxes_, false);
    calls_.FlushDisplayCalls();
    may_open_boxes_ = outer;
}

void DialogBridge::OnRunQueuedMessage() {
    const bool outer = std::exchange(may_open_boxes_, true);
    // Never inside a loop of the window's own (a box of an operation, the chooser): the box
    // waits until that has ended, which wakes this again.
    if (deferred_box_ && !calls_.in_nested_loop())
        RunQueuedBox(*std::exchange(deferred_box_, std::nullopt));
    calls_.RunFromEventLoop();
    may_open_boxes_ = outer;
}

void DialogBridge::OnFollowUpTimer() {
    KillTimer(dialog_, kFollowUpTimerId);
    boxes_.OnTimer();
}

void DialogBridge::OnReenableMessage() {
    // The box's own loop has disabled the window as it opened: the window stays usable.
    if (open_box_ != nullptr)
        EnableWindow(dialog_, TRUE);
}

void DialogBridge::Act(std::function<void()> action) {
    if (OnWindowThread()) {
        // What a worker asked for before this call shows first: after Stop has joined the
        // sender thread, its last percentage must not overwrite the "0%" that Stop sets.
        FlushDisplayCallsInline();
        action();
    } else {
        calls_.EnqueueDisplayCall(std::move(action));
    }
}

void DialogBridge::SetItemText(int control_id, std::string_view text) {
    Act([this, control_id, t = WideFromUtf8(text)] {
        SetWindowTextW(GetDlgItem(dialog_, control_id), t.c_str());
    });
}

void DialogBridge::SetStatusText(std::string_view text) {
    Act([this, t = WideFromUtf8(text)] {
        SendMessageW(status_bar_, SB_SETTEXTW, 0, reinterpret_cast<LPARAM>(t.c_str()));
        UpdateWindow(status_bar_);
    });
}

void DialogBridge::SetProgress(int position) {
    Act([this, position] {
        SendDlgItemMessageW(dialog_, ui::control_id::kProgressBar, PBM_SETPOS, position, 0);
    });
}

void DialogBridge::SetPercentText(std::string_view text) {
    SetItemText(ui::control_id::kPercentLabel, text);
}

void DialogBridge::SetVersionText(std::string_view text) {
    SetItemText(ui::control_id::kVersionField, text);
}

void DialogBridge::SetTemperatureText(std::string_view text) {
    SetItemText(ui::control_id::kTemperatureField, text);
}

void DialogBridge::SetImagePath(std::string_view path) {
    Act([this, t = WideFromUtf8(path)] {
        const HWND field = GetDlgItem(dialog_, ui::control_id::kImagePathField);
        SetWindowTextW(field, t.c_str());
        // A path longer than the field shows its end, the file's name: the caret goes behind
        // the last character and the field scrolls to it.
        SendMessageW(field, EM_SETSEL, t.size(), t.size());
        SendMessageW(field, EM_SCROLLCARET, 0, 0);
    });
}

void DialogBridge::ShowMessage(std::string_view text, MessageIcon icon, std::string_view detail,
                               AfterBox after) {
    if (!OnWindowThread() || calls_.running_posted_task()) {
        // In order with the caller's other display calls; it opens once the boxes before it
        // have been dismissed.
        calls_.EnqueueDisplayCall(boxes_.AddLater(text, icon, detail, std::move(after)));
        return;
    }
    FlushDisplayCallsInline();
    dialog::ShowOperationBox(calls_, boxes_,
                             {std::string(text), icon, std::string(detail), std::move(after)},
                             [this](const dialog::QueuedBox& box) {
                                 RunOwnedMessageBox(dialog_, MessageText(box.text, box.detail),
                                                    MB_OK | IconStyle(box.icon));
                             });
}

void DialogBridge::OpenQueuedBox(const dialog::QueuedBox& box) {
    // A box runs a loop of its own: it opens from the queue's message, never inside another
    // handler (a timer tick, a button), whose loop it would run that handler again in.
    if (!may_open_boxes_ || calls_.in_nested_loop()) {
        deferred_box_ = box;
        PostMessageW(dialog_, kRunQueuedMessage, 0, 0);
        return;
    }
    RunQueuedBox(box);
}

void DialogBridge::RunQueuedBox(const dialog::QueuedBox& box) {
    // What the workers queue meanwhile still shows; their boxes wait in the queue, and the
    // tasks posted meanwhile (a lost port's close) wait until this box has gone.
    calls_.WakeIfDisplayCallsWait();
    {
        const dialog::WindowCallOrder::NestedLoopScope nested(calls_);
        RunOwnedMessageBox(dialog_, MessageText(box.text, box.detail), MB_OK | IconStyle(box.icon),
                           [this](HWND open) {
                               open_box_ = open;
                               PostMessageW(dialog_, kReenableMessage, 0, 0);
                           });
        open_box_ = nullptr;
    }
    boxes_.Dismissed();
}

void DialogBridge::CloseWorkerBoxes() {
    FlushDisplayCallsInline();
    boxes_.Abandon();
    deferred_box_.reset();
    KillTimer(dialog_, kFollowUpTimerId);
    DismissMessageBox(open_box_);
}

void DialogBridge::ApplyControls(ControlEvent event) {
    Act([this, event] {
        for (const ui::TemplateControl& control : ui::kDialogTemplate) {
            if (control.id == ui::control_id::kUnnamed)
                continue;
            if (const std::optional<bool> on = ui::AvailabilityAfter(event, control.id))
                EnableWindow(GetDlgItem(dialog_, control.id), *on ? TRUE : FALSE);
        }
        if (const std::optional<int> next = dialog::FocusAfter(event)) {
            SendMessageW(dialog_, WM_NEXTDLGCTL,
                         reinterpret_cast<WPARAM>(GetDlgItem(dialog_, *next)), TRUE);
        }
        if (control_event_follower_)
            control_event_follower_(event);
    });
}

void DialogBridge::FollowControlEvents(std::function<void(ControlEvent)> follower) {
    control_event_follower_ = std::move(follower);
}

void DialogBridge::StartUpdateTimer(int intervalMs) {
    Act([this, intervalMs] {
        SetTimer(dialog_, kUpdateTimerId, static_cast<UINT>(intervalMs), nullptr);
    });
}

void DialogBridge::StopUpdateTimer() {
    Act([this] { KillTimer(dialog_, kUpdateTimerId); });
}

void DialogBridge::StartAnswerTimer(int delayMs) {
    // A window timer repeats; the dialog kills this one at its first expiry.
    Act([this, delayMs] {
        SetTimer(dialog_, kAnswerTimerId, static_cast<UINT>(delayMs), nullptr);
    });
}

// The texts are read on the window's thread only (Open and Caribrate), as the engine does.
std::string DialogBridge::GetPortText() {
    return Utf8FromWide(ItemText(dialog_, ui::control_id::kPortCombo));
}

int DialogBridge::GetTargetIndex() {
    return target_index_.load();
}

std::string DialogBridge::GetCalibrationText() {
    return Utf8FromWide(ItemText(dialog_, ui::control_id::kCalibrationField));
}

std::optional<std::string> DialogBridge::ChooseOpenFile(std::string_view filterLabel,
                                                        std::string_view pattern) {
    if (!OnWindowThread())
        return std::nullopt;
    FlushDisplayCallsInline();
    const dialog::OwnLoopScope own_loop(calls_, boxes_);
    return ChooseFileToOpen(dialog_, filterLabel, pattern);
}

void DialogBridge::PostToOwner(std::function<void()> task) {
    calls_.Post(std::move(task));
}

void DialogBridge::OnTargetComboChanged(int notification) {
    const HWND combo = GetDlgItem(dialog_, ui::control_id::kTargetCombo);
    if (notification == CBN_SELCHANGE) {
        target_index_.store(static_cast<int>(SendMessageW(combo, CB_GETCURSEL, 0, 0)));
        return;
    }
    // Typed: the entry whose text is exactly the edit text; anything else selects nothing.
    target_index_.store(ExactEntryIndex(combo, ItemText(dialog_, ui::control_id::kTargetCombo)));
}

}  // namespace tellwick::win32ui
