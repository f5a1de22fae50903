/*
 * Runs message boxes owned by the main dialog and can hand the caller the box's window as it
 * opens, so that code can close it later. While MessageBoxW runs, a thread-local CBT hook watches
 * for the first activation of a dialog-class window. The previous hook and callback are saved and
 * put back afterwards, so a box opened inside another box's loop on the same thread reports its
 * own window, and the outer one resumes watching.
 */
#include "ui/win32/message_box.h"

#include <filesystem>

#include "serial/win32/windows_text.h"

namespace tellwick::win32ui {
namespace {

// The box being opened on this thread: the hook hands its window to the caller.
thread_local const std::function<void(HWND)>* t_on_open = nullptr;
thread_local HHOOK t_hook = nullptr;

LRESULT CALLBACK WatchForBox(int code, WPARAM wparam, LPARAM lparam) {
    const HHOOK hook = t_hook;
    if (code == HCBT_ACTIVATE && t_on_open != nullptr) {
        const auto box = reinterpret_cast<HWND>(wparam);
        wchar_t class_name[16] = {};
        GetClassNameW(box, class_name, 16);
        // #32770 is the system's window class for dialogs, message boxes among them; any other
        // window activated meanwhile is passed over and the hook keeps watching.
        if (std::wstring_view(class_name) == L"#32770") {
            const std::function<void(HWND)>* on_open = t_on_open;
            t_on_open = nullptr;  // only the first activation is the box's own
            (*on_open)(box);
        }
    }
    return CallNextHookEx(hook, code, wparam, lparam);
}

}  // namespace

const std::wstring& ApplicationName() {
    static const std::wstring name = [] {
        wchar_t path[MAX_PATH] = {};
        GetModuleFileNameW(nullptr, path, MAX_PATH);
        // The stem drops the folder and the extension, so a module at C:\Apps\tool.exe gives tool;
        // the name is worked out once and kept for the process.
        return std::filesystem::path(path).stem().wstring();
    }();
    return name;
}

UINT IconStyle(MessageIcon icon) {
    switch (icon) {
        case MessageIcon::WarningIcon:
            return MB_ICONWARNING;
        case MessageIcon::StopIcon:
            return MB_ICONERROR;
        case MessageIcon::NoIcon:
            break;
    }
    return 0;
}

std::wstring MessageText(std::string_view text, std::string_view detail) {
    std::wstring whole = WideFromUtf8(text);
    if (!detail.empty())
        whole += L"\n\n" + WideFromUtf8(detail);
    return whole;
}

int RunOwnedMessageBox(HWND owner, const std::wstring& text, UINT style,
                       const std::function<void(HWND)>& on_open) {
    const std::function<void(HWND)>* outer_on_open = t_on_open;
    const HHOOK outer_hook = t_hook;
    if (on_open) {
        t_on_open = &on_open;
        // The hook is limited to this thread, where MessageBoxW creates its window, and it is
        // installed only when a caller wants the handle.
        t_hook = SetWindowsHookExW(WH_CBT, &WatchForBox, nullptr, GetCurrentThreadId());
    }
    const int pressed = MessageBoxW(owner, text.c_str(), ApplicationName().c_str(), style);
    if (on_open) {
        UnhookWindowsHookEx(t_hook);
        t_hook = outer_hook;
        t_on_open = outer_on_open;
    }
    return pressed;
}

void DismissMessageBox(HWND box, int button) {
    // IsWindow turns a null or already closed box into nothing; the clicked command ends the box
    // and makes that button's id MessageBoxW's result.
    if (IsWindow(box))
        SendMessageW(box, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), 0);
}

}  // namespace tellwick::win32ui
