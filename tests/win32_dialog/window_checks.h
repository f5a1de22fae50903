#pragma once

#include <windows.h>

#include <string>

#include "check_report.h"

namespace tellwick::dialog_check {

// The running window of `exe`, found by its caption within `wait_ms`: every control of
// template 102 in template order, of its class, with its number and caption, at its place
// (the template's dialog units mapped to pixels by a copy of the template made here), its
// text not cut. With `at_start`, also the state that start-up leaves.
// The main window, once it is shown; nothing after `wait_ms`.
HWND FindMainWindow(int wait_ms);
// A control's text, also from another process.
std::wstring TextOf(HWND window);

void CheckRunningWindow(const wchar_t* exe, int wait_ms, bool at_start, CheckReport& report);

}  // namespace tellwick::dialog_check
