#include <windows.h>

#include <shellapi.h>

#include <string>
#include <vector>

#include "app/app_options.h"
#include "app/win32/tellwick_app.h"

namespace {

// The arguments after the program's name. Only ASCII options mean anything to the tool, so
// any other character may stand as '?'.
std::vector<std::string> Arguments() {
    std::vector<std::string> args;
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    for (int i = 1; wide != nullptr && i < count; ++i) {
        std::string arg;
        for (const wchar_t* c = wide[i]; *c != L'\0'; ++c)
            arg += *c < 0x80 ? static_cast<char>(*c) : '?';
        args.push_back(arg);
    }
    LocalFree(wide);
    return args;
}

bool WriteAll(HANDLE out, const std::string& text) {
    DWORD written = 0;
    return out != nullptr && out != INVALID_HANDLE_VALUE &&
           WriteFile(out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
           written == text.size();
}

// A program of the Windows subsystem has no console of its own: the text goes to a standard
// output that was redirected (a pipe, a file), else to the console of the shell that started
// it, else, started from the desktop, into a message box.
void Tell(const std::string& text) {
    if (WriteAll(GetStdHandle(STD_OUTPUT_HANDLE), text))
        return;
    if (AttachConsole(ATTACH_PARENT_PROCESS)) {
        HANDLE console = CreateFileW(L"CONOUT$", GENERIC_WRITE, FILE_SHARE_WRITE, nullptr,
                                     OPEN_EXISTING, 0, nullptr);
        std::string crlf;
        for (char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
        const bool told = WriteAll(console, crlf);
        if (console != INVALID_HANDLE_VALUE)
            CloseHandle(console);
        FreeConsole();
        if (told)
            return;
    }
    MessageBoxA(nullptr, text.c_str(), "tellwick", MB_OK | MB_ICONINFORMATION);
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    using namespace tellwick::app;
    // Answered before any window is made.
    switch (ReadAppOptions(Arguments())) {
        case AppStart::Help:
            Tell(AppHelpText({}));
            return 0;
        case AppStart::Version:
            Tell(AppVersionText());
            return 0;
        case AppStart::Window:
            break;
    }
    tellwick::win32app::CTellwickApp app(instance);
    return app.InitInstance();
}
