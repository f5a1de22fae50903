// The application on Win32: initialises the common controls, runs the main window, and ends
// when the window ends.
#pragma once

#include <windows.h>

namespace tellwick::win32app {

class CTellwickApp {
public:
    explicit CTellwickApp(HINSTANCE instance) : instance_(instance) {}

    // Runs the main window; the process's exit status.
    int InitInstance();

private:
    HINSTANCE instance_;
};

}  // namespace tellwick::win32app
