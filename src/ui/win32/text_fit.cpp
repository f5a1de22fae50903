#include "ui/win32/text_fit.h"

#include <algorithm>

#include "dialog/dialog_commands.h"
#include "dialog/dialog_template.h"
#include "serial/win32/windows_text.h"
#include "ui/win32/window_text.h"

namespace tellwick::win32ui {
namespace {

int WidestEntry(HWND combo) {
    int widest = TextWidth(combo, WindowText(combo));
    const auto count = static_cast<int>(SendMessageW(combo, CB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i)
        widest = std::max(widest, TextWidth(combo, EntryText(combo, i)));
    return widest;
}

// The width the control needs for its text, margins and frame included.
int NeededWidth(const ui::TemplateControl& t, HWND control) {
    const int edge = GetSystemMetrics(SM_CXEDGE);
    const int average_char = TextWidth(control, L"x");
    switch (t.kind) {
        case ui::ControlKind::PushButton:
            return TextWidth(control, WindowText(control)) + 4 * edge + 2 * average_char;
        case ui::ControlKind::StaticText:
            return TextWidth(control, t.id == ui::control_id::kPercentLabel
                                          ? WideFromUtf8(dialog::kWidestPercentText)
                                          : WindowText(control));
        case ui::ControlKind::GroupBox:
            return TextWidth(control, WindowText(control)) + 4 * average_char;
        case ui::ControlKind::ComboBox:
            return WidestEntry(control) + GetSystemMetrics(SM_CXVSCROLL) + 4 * edge + average_char;
        case ui::ControlKind::Edit:
        case ui::ControlKind::ProgressBar:
            break;
    }
    return 0;
}

}  // namespace

int TextWidth(HWND control, const std::wstring& text) {
    const HDC dc = GetDC(control);
    const auto font = reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0));
    const HGDIOBJ previous = SelectObject(dc, font);
    SIZE size{};
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
    SelectObject(dc, previous);
    ReleaseDC(control, dc);
    return size.cx;
}

void GrowControlsToTheirTexts(HWND dialog) {
    int right_needed = 0;
    for (int index = 0; index < static_cast<int>(ui::kDialogTemplate.size()); ++index) {
        // Unnamed controls share their number; take them in template order instead.
        HWND control = GetWindow(dialog, GW_CHILD);
        for (int i = 0; i < index && control != nullptr; ++i)
            control = GetWindow(control, GW_HWNDNEXT);
        if (control == nullptr)
            return;
        RECT place{};
        GetWindowRect(control, &place);
        MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&place), 2);
        const int needed = NeededWidth(ui::kDialogTemplate[index], control);
        if (needed > place.right - place.left) {
            SetWindowPos(control, nullptr, 0, 0, needed, place.bottom - place.top,
                         SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
            place.right = place.left + needed;
        }
        right_needed = std::max(right_needed, static_cast<int>(place.right));
    }
    RECT client{};
    GetClientRect(dialog, &client);
    if (right_needed > client.right) {
        RECT window{};
        GetWindowRect(dialog, &window);
        SetWindowPos(dialog, nullptr, 0, 0,
                     window.right - window.left + right_needed - client.right,
                     window.bottom - window.top, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

}  // namespace tellwick::win32ui
