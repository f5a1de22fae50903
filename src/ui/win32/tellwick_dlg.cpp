/*
 * Runs the main window. It builds the dialog from template 102, fills the port and target combo
 * boxes, fits the controls to their texts and centres the window. It then attaches the bridge
 * through which the engine's worker threads reach the controls. Button clicks go to the engine
 * through dialog::PressButton, and close_question_ confirms any close first. Timers, the bridge's
 * posted messages, device-change notices and tooltip notices are routed to the engine, the bridge,
 * the port follower or the tip. Every way out passes through ShutDownWorkers, which stops the
 * engine's threads once, before the window or the engine go away.
 */
#include "ui/win32/tellwick_dlg.h"

#include <commctrl.h>

#include "dialog/control_availability.h"
#include "dialog/dialog_commands.h"
#include "dialog/dialog_template.h"
#include "dialog/window_placement.h"
#include "engine/tellwick_engine.h"
#include "serial/port_enumeration.h"
#include "serial/win32/windows_text.h"
#include "ui/win32/message_box.h"
#include "ui/win32/text_fit.h"
#include "ui/win32/whole_text_tooltip.h"

namespace tellwick::win32ui {
namespace {

constexpr int kTemplateId = 102;
constexpr int kIconId = 128;
constexpr int kStatusBarId = 0xE801;

}  // namespace

CTellwickDlg::CTellwickDlg(HINSTANCE instance)
    : DialogWindow(instance, kTemplateId),
      icon_(static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(kIconId), IMAGE_ICON,
                                          GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON),
                                          0))),
      small_icon_(static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(kIconId), IMAGE_ICON,
                                                GetSystemMetrics(SM_CXSMICON),
                                                GetSystemMetrics(SM_CYSMICON), 0))),
      engine_(std::make_unique<TellwickEngine>(bridge_)),
      close_question_({[this](const char* text, const char* question) {
                           // The close question's box runs here, and it is ended from code with No
                           // through the handle that RunCloseQuestion keeps while the box is up.
                           return RunCloseQuestion(text, question);
                       },
                       [this] { DismissMessageBox(close_question_box_, IDNO); }},
                      bridge_.call_order(), bridge_.boxes(),
                      [this] { return dialog::UpdateInProgress(*engine_); }) {
    // A port that fails to close outside a button press ends the window the same way as a button's
    // CloseFailed outcome.
    engine_->SetCloseFailedHandler([this] { EndAfterCloseFailure(); });
    // This runs on the window thread after the bridge has enabled, disabled and focused the
    // controls for an event.
    bridge_.FollowControlEvents(
        [this](ControlEvent event) { close_question_.AfterControlEvent(event); });
}

CTellwickDlg::~CTellwickDlg() {
    // Workers stop before the icons and the members they reach are destroyed; after RequestClose
    // or a close failure this call does nothing.
    ShutDownWorkers();
    DestroyIcon(icon_);
    DestroyIcon(small_icon_);
}

BOOL CTellwickDlg::OnInitDialog() {
    SendMessageW(hwnd(), WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon_));
    SendMessageW(hwnd(), WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small_icon_));
    // The status bar must exist before Attach, which takes its handle.
    CreateStatusBar();
    for (const ui::TemplateControl& control : ui::kDialogTemplate) {
        if (control.id == ui::control_id::kUnnamed)
            continue;
        // For each control with an id, StartupAvailability gives on, off, or nothing to leave the
        // template's state.
        if (const std::optional<bool> on = ui::StartupAvailability(control.id))
            EnableWindow(Item(control.id), *on ? TRUE : FALSE);
    }
    FillPortCombo();
    SendDlgItemMessageW(hwnd(), ui::control_id::kProgressBar, PBM_SETPOS, 0, 0);
    // A range of 0 to 100 lets a percentage be set directly as the bar's position.
    SendDlgItemMessageW(hwnd(), ui::control_id::kProgressBar, PBM_SETRANGE, 0, MAKELPARAM(0, 100));
    SetDlgItemTextW(hwnd(), ui::control_id::kPercentLabel, L"0%");
    FillTargetCombo();
    // This runs after both combos are filled and "0%" is set, and before PlaceOnScreen, which
    // measures the window's frame as it then is.
    GrowControlsToTheirTexts(hwnd());
    image_path_tip_ = std::make_unique<WholeTextTooltip>(instance(), hwnd(),
                                                         Item(ui::control_id::kImagePathField));
    PlaceOnScreen();
    // Attach comes last: it reads the target combo's current selection, index 0 from
    // FillTargetCombo, into the bridge.
    bridge_.Attach(hwnd(), status_bar_);
    return TRUE;  // the first tab stop, Open, takes the keyboard
}

void CTellwickDlg::CreateStatusBar() {
    status_bar_ = CreateWindowExW(
        0, STATUSCLASSNAMEW, L"", WS_CHILD | WS_VISIBLE | CCS_BOTTOM, 0, 0, 0, 0, hwnd(),
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(kStatusBarId)), instance(), nullptr);
    // The bar uses the dialog's own font so that its text matches the controls.
    SendMessageW(status_bar_, WM_SETFONT, SendMessageW(hwnd(), WM_GETFONT, 0, 0), FALSE);
    RECT client{};
    GetClientRect(hwnd(), &client);
    int pane_edge = -1;  // one pane across the whole bottom edge
    SendMessageW(status_bar_, SB_SETPARTS, 1, reinterpret_cast<LPARAM>(&pane_edge));
    // WM_SIZE makes the status bar place itself along the bottom of its parent's client area.
    SendMessageW(status_bar_, WM_SIZE, 0, 0);
}

void CTellwickDlg::PlaceOnScreen() {
    RECT frame{};
    GetWindowRect(hwnd(), &frame);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    GetMonitorInfoW(MonitorFromWindow(hwnd(), MONITOR_DEFAULTTOPRIMARY), &monitor);
    const RECT& work = monitor.rcWork;
    // rcWork leaves out the taskbar, so the centred window does not sit under it; a window on no
    // monitor is placed on the primary one.
    const dialog::ScreenPoint place =
        dialog::CentredPlace(frame.right - frame.left, frame.bottom - frame.top,
                             {work.left, work.top, work.right - work.left, work.bottom - work.top});
    SetWindowPos(hwnd(), nullptr, place.x, place.y, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void CTellwickDlg::FillPortCombo() {
    const HWND combo = Item(ui::control_id::kPortCombo);
    std::vector<PortInfo> ports = EnumeratePorts();
    for (const PortInfo& port : ports) {
        // Entries with an empty path are not shown, but the full list still goes to the follower
        // for later merges.
        if (port.path.empty())
            continue;
        SendMessageW(combo, CB_ADDSTRING, 0,
                     reinterpret_cast<LPARAM>(WideFromUtf8(port.path).c_str()));
    }
    SendMessageW(combo, CB_SETCURSEL, 0, 0);  // the first in sorted order; none when empty
    // From here on the list follows the ports that come and go.
    port_list_ = std::make_unique<PortListFollower>(hwnd(), combo, std::move(ports));
}

void CTellwickDlg::FillTargetCombo() {
    const HWND combo = Item(ui::control_id::kTargetCombo);
    for (const char* target : dialog::kTargetNames) {
        SendMessageW(combo, CB_ADDSTRING, 0,
                     reinterpret_cast<LPARAM>(WideFromUtf8(target).c_str()));
    }
    // The first target name is chosen so that the bridge starts with a valid index.
    SendMessageW(combo, CB_SETCURSEL, 0, 0);
}

bool CTellwickDlg::OnCommand(int id, int code) {
    if (id == IDOK) {
        // Enter with no default button (at start the keyboard rests on Open, which the dialog
        // manager has not made the default) presses the button that has the focus and nothing
        // else; in a field or a combo box it does nothing and never ends the tool.
        if (const std::optional<int> button = FocusedPushButton())
            return OnCommand(*button, BN_CLICKED);
        return true;
    }
    // Escape and the title bar's close box both arrive as IDCANCEL.
    if (id == IDCANCEL) {
        RequestClose();
        return true;
    }
    // A typed text counts only when it matches an entry exactly; the bridge keeps the resulting
    // index for the sender thread.
    if (id == ui::control_id::kTargetCombo && (code == CBN_SELCHANGE || code == CBN_EDITCHANGE)) {
        bridge_.OnTargetComboChanged(code);
        return true;
    }
    if (code != BN_CLICKED)
        return false;
    // If a press would close something, PressButton asks the close question through this callback;
    // a false answer calls the action off.
    switch (dialog::PressButton(
        *engine_, id, [this](dialog::Closing what) { return close_question_.Confirm(what); })) {
        case dialog::ButtonOutcome::Done:
            return true;
        case dialog::ButtonOutcome::CloseFailed:
            EndAfterCloseFailure();
            return true;
        // An id that is not one of the engine's buttons falls through to the default handling.
        case dialog::ButtonOutcome::NotAButton:
            break;
    }
    return false;
}

std::optional<int> CTellwickDlg::FocusedPushButton() const {
    const HWND focus = GetFocus();
    // Only an enabled direct child of the dialog counts, so the edit field inside a combo box,
    // whose parent is the combo, gives nothing.
    if (focus == nullptr || GetParent(focus) != hwnd() || !IsWindowEnabled(focus))
        return std::nullopt;
    // Only push buttons, default or not, answer with these codes; edits, combos and check boxes
    // are left out.
    if ((SendMessageW(focus, WM_GETDLGCODE, 0, 0) & (DLGC_UNDEFPUSHBUTTON | DLGC_DEFPUSHBUTTON)) ==
        0)
        return std::nullopt;
    return GetDlgCtrlID(focus);
}

bool CTellwickDlg::OnTimer(UINT_PTR id) {
    if (id == DialogBridge::kUpdateTimerId) {
        engine_->OnUpdateTimer();
        return true;
    }
    if (id == DialogBridge::kAnswerTimerId) {
        // The timer is killed before the engine runs, so it cannot tick again inside the handler,
        // and a timer the engine starts again is left in place.
        KillTimer(hwnd(), DialogBridge::kAnswerTimerId);
        engine_->OnAnswerTimer();
        return true;
    }
    if (id == DialogBridge::kFollowUpTimerId) {
        bridge_.OnFollowUpTimer();
        return true;
    }
    return false;
}

std::optional<INT_PTR> CTellwickDlg::OnMessage(UINT message, WPARAM wparam, LPARAM lparam) {
    // The port follower goes first, and a device-change notice it has handled is answered TRUE.
    if (port_list_ && port_list_->OnMessage(message, wparam))
        return TRUE;
    // A notice handled by the path field's tooltip is answered 0.
    if (message == WM_NOTIFY && image_path_tip_ && image_path_tip_->OnNotify(lparam))
        return 0;
    switch (message) {
        case DialogBridge::kRunQueuedMessage:
            bridge_.OnRunQueuedMessage();
            return 0;
        case DialogBridge::kReenableMessage:
            bridge_.OnReenableMessage();
            return 0;
        case WM_PAINT:
            // Only a minimised window is painted here; otherwise the default handling draws the
            // dialog.
            if (!IsIconic(hwnd()))
                return std::nullopt;
            PaintMinimised();
            return 0;
        case WM_QUERYDRAGICON:
            // WM_QUERYDRAGICON is answered directly, so the icon handle becomes the procedure's
            // return value.
            return reinterpret_cast<INT_PTR>(icon_);
        default:
            return std::nullopt;
    }
}

void CTellwickDlg::PaintMinimised() {
    PAINTSTRUCT paint{};
    const HDC dc = BeginPaint(hwnd(), &paint);
    // WM_ICONERASEBKGND makes the default handling fill the background behind the icon first.
    SendMessageW(hwnd(), WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
    RECT client{};
    GetClientRect(hwnd(), &client);
    // For a client area 36 pixels wide and a 32-pixel icon, x is (36 - 32 + 1) / 2 = 2.
    const int x = (client.right - GetSystemMetrics(SM_CXICON) + 1) / 2;
    const int y = (client.bottom - GetSystemMetrics(SM_CYICON) + 1) / 2;
    DrawIcon(dc, x, y, icon_);
    EndPaint(hwnd(), &paint);
}

bool CTellwickDlg::RunCloseQuestion(const char* text, const char* question) {
    // MB_DEFBUTTON2 makes No the default, so a quick Enter does not close; the handle is kept so
    // the box can be dismissed from code.
    const int answer = RunOwnedMessageBox(hwnd(), MessageText(text, question),
                                          MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2,
                                          [this](HWND box) { close_question_box_ = box; });
    // The handle is cleared once the box has returned, so a later dismiss request finds no window.
    close_question_box_ = nullptr;
    return answer == IDYES;
}

void CTellwickDlg::RequestClose() {
    // A firmware half written can leave the device unable to start: ask first.
    if (!close_question_.Confirm(dialog::Closing::Window))
        return;
    // Workers stop while the window still exists, so their timers can be killed and their boxes
    // closed before EndDialog.
    ShutDownWorkers();
    EndDialog(IDCANCEL);
}

void CTellwickDlg::EndAfterCloseFailure() {
    // The port would not close: the tool cannot go on with it and ends with a failure status,
    // once "Fail to close serial port!" has been read. Asked for while other boxes were up,
    // that box waits behind them, and the end with it.
    exit_status_ = 1;
    // Flushing first puts a box the workers have already queued into the box queue, so
    // AfterLastBox also waits for it.
    bridge_.FlushDisplayCalls();
    bridge_.boxes().AfterLastBox([this] {
        ShutDownWorkers();
        // IDABORT becomes DoModal's result, unlike the IDCANCEL of an ordinary close.
        EndDialog(IDABORT);
    });
}

void CTellwickDlg::ShutDownWorkers() {
    // The flag limits this to one run, whether it is reached from RequestClose, a close failure or
    // the destructor.
    if (workers_shut_down_)
        return;
    workers_shut_down_ = true;
    if (hwnd() != nullptr) {
        // The timers are stopped so that no tick reaches the engine once it has shut down.
        KillTimer(hwnd(), DialogBridge::kUpdateTimerId);
        KillTimer(hwnd(), DialogBridge::kAnswerTimerId);
    }
    // The sender and receive threads use the engine and reach the window through the
    // bridge: both stop, and the port is released, before any of it goes away.
    engine_->Shutdown();
    // CloseWorkerBoxes needs the workers stopped and a window to kill its timer on.
    if (hwnd() != nullptr)
        bridge_.CloseWorkerBoxes();
}

}  // namespace tellwick::win32ui
