// What each kind of control of template 102 is on Win32: its window class and its styles,
// beyond WS_CHILD and WS_VISIBLE, which every control has.
#pragma once

#include <windows.h>

#include <commctrl.h>

#include "dialog/dialog_template.h"

namespace tellwick::dialog_check {

struct ExpectedKind {
    const wchar_t* class_name;
    DWORD style;
    DWORD ex_style;
};

inline ExpectedKind ExpectedFor(ui::ControlKind kind) {
    switch (kind) {
        case ui::ControlKind::PushButton:
            return {L"Button", BS_PUSHBUTTON | WS_TABSTOP, 0};
        case ui::ControlKind::ComboBox:
            return {L"ComboBox", CBS_DROPDOWN | CBS_SORT | WS_VSCROLL | WS_TABSTOP, 0};
        case ui::ControlKind::Edit:
            return {L"Edit", ES_LEFT | WS_BORDER | ES_AUTOHSCROLL | WS_TABSTOP, 0};
        case ui::ControlKind::ProgressBar:
            return {L"msctls_progress32", 0, WS_EX_STATICEDGE};
        case ui::ControlKind::StaticText:
            return {L"Static", SS_LEFT | WS_GROUP, 0};
        case ui::ControlKind::GroupBox:
            return {L"Button", BS_GROUPBOX, 0};
    }
    return {L"", 0, 0};
}

inline constexpr DWORD kDialogStyle =
    DS_SETFONT | DS_FIXEDSYS | WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;

}  // namespace tellwick::dialog_check
