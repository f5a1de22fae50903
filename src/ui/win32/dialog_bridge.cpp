#include "ui/win32/dialog_bridge.h"

#include <commctrl.h>

#include <algorithm>
#include <utility>

#include "core/worker_stop.h"
#include "dialog/control_availability.h"
#include "dialog/dialog_commands.h"
#include "dialog/dialog_template.h"
#include "dialog/worker_box_wait.h"
#include "serial/win32/windows_text.h"
#include "ui/win32/message_box.h"
#include "ui/win32/open_file_chooser.h"
#include "ui/win32/window_text.h"

namespace tellwick::win32ui {

// A box shown for a worker thread: the worker's wait, and the box's window while it is open.
struct DialogBridge::WorkerBox {
    dialog::WorkerBoxWait wait;
    std::wstring text;
    UINT style = 0;
    HWND box = nullptr;  // window thread only
};

DialogBridge::DialogBridge() : calls_([this] { PostMessageW(dialog_, kRunQueuedMessage, 0, 0); }) {}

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
    for (std::vector<std::shared_ptr<WorkerBox>> boxes = std::exchange(deferred_boxes_, {});
         const std::shared_ptr<WorkerBox>& pending : boxes) {
        OpenWorkerBox(pending);
    }
    calls_.RunFromEventLoop();
    may_open_boxes_ = outer;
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
    SetItemText(ui::control_id::kImagePathField, path);
}

void DialogBridge::ShowMessage(std::string_view text, MessageIcon icon, std::string_view detail) {
    if (!OnWindowThread()) {
        ShowWorkerMessage(text, icon, detail);
        return;
    }
    FlushDisplayCallsInline();
    const dialog::WindowCallOrder::NestedLoopScope nested(calls_);
    RunOwnedMessageBox(dialog_, MessageText(text, detail), MB_OK | IconStyle(icon));
}

void DialogBridge::ShowWorkerMessage(std::string_view text, MessageIcon icon,
                                     std::string_view detail) {
    auto pending = std::make_shared<WorkerBox>();
    pending->text = MessageText(text, detail);
    pending->style = MB_OK | IconStyle(icon);
    calls_.EnqueueDisplayCall([this, pending] { OpenWorkerBox(pending); });
    if (pending->wait.WaitForDismissal(CurrentStopToken()))
        return;
    // Asked to stop (Close, or the window closing): the box goes without the user.
    calls_.EnqueueDisplayCall([pending] { DismissMessageBox(pending->box); });
}

void DialogBridge::OpenWorkerBox(const std::shared_ptr<WorkerBox>& pending) {
    if (!pending->wait.StillWanted())
        return;
    if (!may_open_boxes_) {
        deferred_boxes_.push_back(pending);
        PostMessageW(dialog_, kRunQueuedMessage, 0, 0);
        return;
    }
    // The box runs a loop of its own; what the workers queue meanwhile still shows.
    calls_.WakeIfDisplayCallsWait();
    worker_boxes_.push_back(pending);
    RunOwnedMessageBox(dialog_, pending->text, pending->style,
                       [pending](HWND box) { pending->box = box; });
    pending->box = nullptr;
    std::erase(worker_boxes_, pending);
    pending->wait.Dismissed();
}

void DialogBridge::CloseWorkerBoxes() {
    FlushDisplayCallsInline();
    deferred_boxes_.clear();  // their workers have stopped waiting
    for (const std::shared_ptr<WorkerBox>& pending : worker_boxes_) DismissMessageBox(pending->box);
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
    });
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
    const dialog::WindowCallOrder::NestedLoopScope nested(calls_);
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
