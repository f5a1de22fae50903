// Message boxes of the main window: always owned by the dialog, so they stand in front of it,
// with the application name as caption. OK, Enter, Escape and the title bar's close box all
// dismiss a box with only OK.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <string_view>

#include "core/window_bridge.h"

namespace tellwick::win32ui {

// The executable's file name without its extension.
const std::wstring& ApplicationName();

// MB_ICONWARNING, MB_ICONERROR or no icon.
UINT IconStyle(MessageIcon icon);

// The text, and the detail as a paragraph of its own under it.
std::wstring MessageText(std::string_view text, std::string_view detail);

// Runs a box owned by `owner` until it is dismissed; the button that ended it (IDOK, IDYES...).
// `on_open` is called once with the box's window as soon as it exists, so that the caller can
// close it from code.
int RunOwnedMessageBox(HWND owner, const std::wstring& text, UINT style,
                       const std::function<void(HWND)>& on_open = {});

// Ends a box shown by RunOwnedMessageBox as if `button` (IDOK, IDNO...) had been pressed.
void DismissMessageBox(HWND box, int button = IDOK);

}  // namespace tellwick::win32ui
