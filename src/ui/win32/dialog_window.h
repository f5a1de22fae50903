// A modal dialog made from a template resource: the small part of the Win32 dialog API that
// the main window needs. A subclass answers the messages it handles; everything else goes to
// the system's default dialog handling.
#pragma once

#include <windows.h>

#include <optional>

namespace tellwick::win32ui {

class DialogWindow {
public:
    DialogWindow(HINSTANCE instance, int template_id)
        : instance_(instance), template_id_(template_id) {}
    virtual ~DialogWindow() = default;
    DialogWindow(const DialogWindow&) = delete;
    DialogWindow& operator=(const DialogWindow&) = delete;

    // Creates the dialog without an owner and runs its modal loop until EndDialog.
    INT_PTR DoModal();

    HWND hwnd() const { return hwnd_; }
    HWND Item(int control_id) const { return GetDlgItem(hwnd_, control_id); }
    HINSTANCE instance() const { return instance_; }

protected:
    void EndDialog(INT_PTR result) { ::EndDialog(hwnd_, result); }

    // True: the keyboard focus goes to the first tab stop.
    virtual BOOL OnInitDialog() { return TRUE; }
    // True when handled.
    virtual bool OnCommand(int /*id*/, int /*code*/) { return false; }
    virtual bool OnTimer(UINT_PTR /*id*/) { return false; }
    // Any other message; a value when handled.
    virtual std::optional<INT_PTR> OnMessage(UINT /*message*/, WPARAM, LPARAM) {
        return std::nullopt;
    }

private:
    static INT_PTR CALLBACK Procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);

    HINSTANCE instance_;
    int template_id_;
    HWND hwnd_ = nullptr;
};

}  // namespace tellwick::win32ui
