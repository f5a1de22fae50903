#include <windows.h>

#include "console_setup.h"

namespace tellwick::cli {

void PrepareConsole() {
    // Consoles older than the control sequences refuse the mode; the bar is then drawn with
    // its sequences visible, which is all they can do.
    const HANDLE err = ::GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode = 0;
    if (err != INVALID_HANDLE_VALUE && ::GetConsoleMode(err, &mode))
        ::SetConsoleMode(err, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
}

}  // namespace tellwick::cli
