// Reads tellwick.exe back through the Win32 API and compares it with dialog template 102, and
// tells a driver of the running window what it shows.
//   tellwick-dialog-check resources EXE            the resources in the file
//   tellwick-dialog-check window EXE [--at-start]  the running window of EXE
//   tellwick-dialog-check where ID                 screen point "X Y" of control ID
//   tellwick-dialog-check status TEXT              waits for the status bar to read TEXT
//   tellwick-dialog-check text ID TEXT             waits for control ID to read TEXT
//   tellwick-dialog-check progress N             waits for the progress bar at N or beyond
//   tellwick-dialog-check focus ID                 waits for the focus on control ID
//   tellwick-dialog-check box TEXT                 waits for an active box whose text holds TEXT
//   tellwick-dialog-check only-box TEXT            the same, and no other box open
//   tellwick-dialog-check box-button TEXT         screen point "X Y" of the open box's button
//   tellwick-dialog-check no-box | no-window       waits for the box or the window to go
//   tellwick-dialog-check entry ID TEXT | no-entry ID TEXT
//                                                  waits for combo box ID to list TEXT, or not
//   tellwick-dialog-check where-entry ID TEXT      screen point "X Y" of TEXT in ID's list
//   tellwick-dialog-check device-change arrival|removal
//                                                  sends WM_DEVICECHANGE to the window
//   tellwick-dialog-check dos-name NAME [TARGET]   defines NAME for TARGET; removes it without
// Every wait gives up after --wait MS (default 20000). Exit status 1 when a check failed or a
// wait timed out, 2 on a usage error.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

#include "check_report.h"
#include "resource_checks.h"
#include "window_checks.h"
#include "window_probe.h"

namespace {

int Usage() {
    std::fprintf(
        stderr,
        "usage: tellwick-dialog-check resources|window|where|status|text|progress|"
        "end-shown|tooltip|focus|box|only-box|box-button|no-box|no-window|entry|no-entry|where-"
        "entry|device-change|"
        "dos-name "
        "ARGS [--at-start] [--wait MS]\n");
    return 2;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    namespace check = tellwick::dialog_check;
    // Every line reaches the script at once, even if the process ends abnormally after it.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    std::vector<std::wstring> args;
    bool at_start = false;
    int wait_ms = 20000;
    for (int i = 1; i < argc; ++i) {
        if (std::wcscmp(argv[i], L"--at-start") == 0)
            at_start = true;
        else if (std::wcscmp(argv[i], L"--wait") == 0 && i + 1 < argc)
            wait_ms = static_cast<int>(std::wcstol(argv[++i], nullptr, 10));
        else
            args.emplace_back(argv[i]);
    }
    if (args.empty())
        return Usage();
    const std::wstring& mode = args[0];
    auto number = [&](size_t i) {
        return static_cast<int>(std::wcstol(args[i].c_str(), nullptr, 10));
    };
    if ((mode == L"resources" || mode == L"window") && args.size() == 2) {
        check::CheckReport report;
        if (mode == L"resources")
            check::CheckResources(args[1].c_str(), report);
        else
            check::CheckRunningWindow(args[1].c_str(), wait_ms, at_start, report);
        return report.Finish();
    }
    if (mode == L"where" && args.size() == 2)
        return check::PrintWhere(number(1), wait_ms);
    if (mode == L"status" && args.size() == 2)
        return check::WaitForStatus(args[1], wait_ms);
    if (mode == L"text" && args.size() == 3)
        return check::WaitForText(number(1), args[2], wait_ms);
    if (mode == L"end-shown" && args.size() == 2)
        return check::WaitForEndShown(number(1), wait_ms);
    if (mode == L"tooltip" && args.size() == 2)
        return check::WaitForTooltip(args[1], wait_ms);
    if (mode == L"progress" && args.size() == 2)
        return check::WaitForProgress(number(1), wait_ms);
    if (mode == L"focus" && args.size() == 2)
        return check::WaitForFocus(number(1), wait_ms);
    if ((mode == L"box" || mode == L"only-box") && args.size() == 2)
        return check::WaitForBox(args[1], wait_ms, mode == L"only-box");
    if (mode == L"box-button" && args.size() == 2)
        return check::PrintWhereBoxButton(args[1], wait_ms);
    if (mode == L"no-box" && args.size() == 1)
        return check::WaitForNoBox(wait_ms);
    if (mode == L"no-window" && args.size() == 1)
        return check::WaitForNoWindow(wait_ms);
    if ((mode == L"entry" || mode == L"no-entry") && args.size() == 3)
        return check::WaitForEntry(number(1), args[2], mode == L"entry", wait_ms);
    if (mode == L"where-entry" && args.size() == 3)
        return check::PrintWhereEntry(number(1), args[2], wait_ms);
    if (mode == L"device-change" && args.size() == 2 &&
        (args[1] == L"arrival" || args[1] == L"removal"))
        return check::PostDeviceChange(args[1] == L"arrival", wait_ms);
    if (mode == L"dos-name" && (args.size() == 2 || args.size() == 3))
        return check::DefineDosName(args[1], args.size() == 3 ? args[2] : std::wstring());
    return Usage();
}
