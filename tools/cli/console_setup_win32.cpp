#include <windows.h>

#include <shellapi.h>

#include <cstdlib>

#include "console_setup.h"
#include "serial/win32/windows_text.h"

namespace tellwick::cli {

namespace {

// The console is the shell's too: what the tool changes is put back when it ends.
UINT g_previous_output_cp = 0;
DWORD g_previous_mode = 0;
bool g_mode_changed = false;

void RestoreConsole() {
    if (g_previous_output_cp != 0)
        ::SetConsoleOutputCP(g_previous_output_cp);
    if (g_mode_changed)
        ::SetConsoleMode(::GetStdHandle(STD_ERROR_HANDLE), g_previous_mode);
}

}  // namespace

void PrepareConsole() {
    // Every text the tool writes is UTF-8: a path with "ü" or "固件" is shown as typed.
    g_previous_output_cp = ::GetConsoleOutputCP();
    ::SetConsoleOutputCP(CP_UTF8);
    // Consoles older than the control sequences refuse the mode; the bar is then drawn with
    // its sequences visible, which is all they can do.
    const HANDLE err = ::GetStdHandle(STD_ERROR_HANDLE);
    if (err != INVALID_HANDLE_VALUE && ::GetConsoleMode(err, &g_previous_mode))
        g_mode_changed =
            ::SetConsoleMode(err, g_previous_mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != FALSE;
    std::atexit(RestoreConsole);
}

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
    int count = 0;
    wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (wide == nullptr)
        return {argv, argv + argc};
    std::vector<std::string> arguments;
    arguments.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) arguments.push_back(Utf8FromWide(wide[i]));
    ::LocalFree(wide);
    return arguments;
}

int OpenWriteThatNeverWaits(int) {
    return -1;
}

std::size_t TerminalWidth(int) {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!::GetConsoleScreenBufferInfo(::GetStdHandle(STD_ERROR_HANDLE), &info))
        return 0;
    return static_cast<std::size_t>(info.srWindow.Right - info.srWindow.Left + 1);
}

}  // namespace tellwick::cli
