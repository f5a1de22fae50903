// Reading the texts of controls.
#pragma once

#include <windows.h>

#include <string>

namespace tellwick::win32ui {

std::wstring WindowText(HWND window);
std::wstring ItemText(HWND dialog, int control_id);
// The text of entry `index` of a combo box.
std::wstring EntryText(HWND combo, int index);
// The index of the combo box entry whose text is `text`, case included; -1 when none is.
int ExactEntryIndex(HWND combo, const std::wstring& text);

}  // namespace tellwick::win32ui
