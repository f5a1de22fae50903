#include "ui/win32/whole_text_tooltip.h"

#include <commctrl.h>

#include "ui/win32/window_text.h"

namespace tellwick::win32ui {

WholeTextTooltip::WholeTextTooltip(HINSTANCE instance, HWND dialog, HWND field) : field_(field) {
    tooltip_ =
        CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr,
                        WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP, CW_USEDEFAULT, CW_USEDEFAULT,
                        CW_USEDEFAULT, CW_USEDEFAULT, dialog, nullptr, instance, nullptr);
    TTTOOLINFOW tool{};
    tool.cbSize = sizeof tool;
    tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    tool.hwnd = dialog;
    tool.uId = reinterpret_cast<UINT_PTR>(field);
    tool.lpszText = LPSTR_TEXTCALLBACKW;
    SendMessageW(tooltip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
}

WholeTextTooltip::~WholeTextTooltip() {
    if (IsWindow(tooltip_))
        DestroyWindow(tooltip_);
}

bool WholeTextTooltip::OnNotify(LPARAM lparam) {
    auto* header = reinterpret_cast<NMHDR*>(lparam);
    if (header->hwndFrom != tooltip_ || header->code != TTN_GETDISPINFOW)
        return false;
    auto* info = reinterpret_cast<NMTTDISPINFOW*>(lparam);
    shown_ = WindowText(field_);  // empty: no tooltip
    info->lpszText = shown_.data();
    return true;
}

}  // namespace tellwick::win32ui
