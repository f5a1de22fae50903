#include "ui/win32/window_text.h"

namespace tellwick::win32ui {

std::wstring WindowText(HWND window) {
    std::wstring text(static_cast<size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(
        static_cast<size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return text;
}

std::wstring ItemText(HWND dialog, int control_id) {
    return WindowText(GetDlgItem(dialog, control_id));
}

std::wstring EntryText(HWND combo, int index) {
    std::wstring entry(static_cast<size_t>(SendMessageW(combo, CB_GETLBTEXTLEN, index, 0)) + 1,
                       L'\0');
    entry.resize(static_cast<size_t>(
        SendMessageW(combo, CB_GETLBTEXT, index, reinterpret_cast<LPARAM>(entry.data()))));
    return entry;
}

int ExactEntryIndex(HWND combo, const std::wstring& text) {
    const auto count = static_cast<int>(SendMessageW(combo, CB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
        if (EntryText(combo, i) == text)
            return i;
    }
    return -1;
}

}  // namespace tellwick::win32ui
