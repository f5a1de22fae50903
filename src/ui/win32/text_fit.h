// Controls that grow where their text needs it: at a larger system font a caption or an
// entry must not be cut. A control keeps its place and only widens, and the window with it.
#pragma once

#include <windows.h>

#include <string>

namespace tellwick::win32ui {

// The width of `text` in the control's font, in pixels.
int TextWidth(HWND control, const std::wstring& text);

// Widens the template's captioned controls and combo boxes to their texts (the percentage
// label to its widest text), then the dialog to its controls.
void GrowControlsToTheirTexts(HWND dialog);

}  // namespace tellwick::win32ui
