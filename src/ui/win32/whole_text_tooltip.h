// A field too narrow for the text it shows (an image's path) shows the whole text as its
// tooltip while the mouse rests on it.
#pragma once

#include <windows.h>

#include <string>

namespace tellwick::win32ui {

class WholeTextTooltip {
public:
    WholeTextTooltip(HINSTANCE instance, HWND dialog, HWND field);
    ~WholeTextTooltip();
    WholeTextTooltip(const WholeTextTooltip&) = delete;
    WholeTextTooltip& operator=(const WholeTextTooltip&) = delete;

    // The dialog's WM_NOTIFY: the tooltip asks for its text each time it is about to show,
    // and is given the field's text then. True when the notice was this tooltip's.
    bool OnNotify(LPARAM lparam);

private:
    HWND tooltip_ = nullptr;
    HWND field_ = nullptr;
    std::wstring shown_;  // the text handed to the tooltip lives until it asks again
};

}  // namespace tellwick::win32ui
