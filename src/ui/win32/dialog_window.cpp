/*
 * Routes a Win32 dialog's messages to the virtual handlers of one DialogWindow object. DoModal
 * passes the object's address as the creation parameter, and the procedure stores it in the
 * window's DWLP_USER slot at WM_INITDIALOG. It reads the address back for every later message.
 * Commands and timers go to their own handlers; any other handled message's answer is either
 * returned directly or stored in DWLP_MSGRESULT, as that message requires.
 */
#include "ui/win32/dialog_window.h"

namespace tellwick::win32ui {
namespace {

// Messages whose answer a dialog procedure returns itself instead of through DWLP_MSGRESULT.
bool AnswersDirectly(UINT message) {
    switch (message) {
        case WM_QUERYDRAGICON:
        case WM_CTLCOLORMSGBOX:
        case WM_CTLCOLOREDIT:
        case WM_CTLCOLORLISTBOX:
        case WM_CTLCOLORBTN:
        case WM_CTLCOLORDLG:
        case WM_CTLCOLORSCROLLBAR:
        case WM_CTLCOLORSTATIC:
        case WM_COMPAREITEM:
        case WM_VKEYTOITEM:
        case WM_CHARTOITEM:
        case WM_INITDIALOG:
            return true;
        default:
            return false;
    }
}

}  // namespace

INT_PTR DialogWindow::DoModal() {
    return DialogBoxParamW(instance_, MAKEINTRESOURCEW(template_id_), nullptr, &Procedure,
                           reinterpret_cast<LPARAM>(this));
}

INT_PTR CALLBACK DialogWindow::Procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_INITDIALOG) {
        auto* self = reinterpret_cast<DialogWindow*>(lparam);
        SetWindowLongPtrW(hwnd, DWLP_USER, lparam);
        self->hwnd_ = hwnd;
        return self->OnInitDialog();
    }
    // Messages sent before WM_INITDIALOG find the slot still zero and get the default dialog
    // handling.
    auto* self = reinterpret_cast<DialogWindow*>(GetWindowLongPtrW(hwnd, DWLP_USER));
    if (self == nullptr)
        return FALSE;
    switch (message) {
        case WM_COMMAND:
            return self->OnCommand(LOWORD(wparam), HIWORD(wparam)) ? TRUE : FALSE;
        case WM_TIMER:
            return self->OnTimer(wparam) ? TRUE : FALSE;
        default:
            break;
    }
    const std::optional<INT_PTR> answer = self->OnMessage(message, wparam, lparam);
    if (!answer)
        return FALSE;
    if (AnswersDirectly(message))
        return *answer;
    // For every message not listed in AnswersDirectly, the dialog manager reads the answer from
    // DWLP_MSGRESULT; the returned TRUE only says the message was handled.
    SetWindowLongPtrW(hwnd, DWLP_MSGRESULT, *answer);
    return TRUE;
}

}  // namespace tellwick::win32ui
