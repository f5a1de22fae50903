/*
 * Probes that wait on or locate parts of the running dialog from outside its process. Each public
 * function first finds the main window with FindMainWindow. It then either polls a condition
 * through WaitUntil, every 50 ms up to wait_ms, or prints a screen point as "x y" for a control, a
 * button of an owned box or a list entry. Each returns 0 on success and 1 on failure, printing
 * what was last seen. Texts that no message can carry across processes, such as the status bar's,
 * are read through memory allocated in the window's process. Two functions act on the system
 * rather than on the window: one sends a device-change notice, and one defines or removes a DOS
 * device name.
 */
#include "window_probe.h"

#include <windows.h>

#include <commctrl.h>
// windows.h first: dbt.h needs its types.
#include <dbt.h>

#include <algorithm>
#include <cstdio>
#include <functional>

#include "check_report.h"
#include "dialog/dialog_template.h"
#include "window_checks.h"

namespace tellwick::dialog_check {
namespace {

// Polls `seen` until it holds; prints `last` on failure.
int WaitUntil(int wait_ms, const std::function<bool(std::wstring& last)>& seen,
              const std::string& what) {
    // last is kept across polls, so the timeout message shows the final state the predicate saw.
    std::wstring last;
    // The predicate runs at least once: with wait_ms 0 it runs once, then a 50 ms sleep precedes
    // the timeout.
    for (int waited = 0; waited <= wait_ms; waited += 50) {
        if (seen(last))
            return 0;
        Sleep(50);
    }
    std::printf("timed out waiting for %s; last seen \"%s\"\n", what.c_str(), Narrow(last).c_str());
    return 1;
}

// The status bar's text, read into memory of the window's own process: the message carries
// a pointer, which only that process can write to.
std::wstring StatusText(HWND window) {
    HWND status = FindWindowExW(window, nullptr, STATUSCLASSNAMEW, nullptr);
    if (status == nullptr)
        return L"(no status bar)";
    DWORD process_id = 0;
    GetWindowThreadProcessId(window, &process_id);
    // VM_OPERATION is needed to allocate and free memory in that process, and VM_READ to copy the
    // text back.
    HANDLE process = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ, FALSE, process_id);
    if (process == nullptr)
        return L"(process not open)";
    constexpr SIZE_T kChars = 512;
    void* remote =
        VirtualAllocEx(process, nullptr, kChars * sizeof(wchar_t), MEM_COMMIT, PAGE_READWRITE);
    wchar_t text[kChars] = {};
    // A text of 512 characters or more is not fetched, and the result is then empty.
    if (LOWORD(SendMessageW(status, SB_GETTEXTLENGTHW, 0, 0)) < kChars) {
        SendMessageW(status, SB_GETTEXTW, 0, reinterpret_cast<LPARAM>(remote));
        // One character less than the buffer is copied, so the last element stays zero and the
        // text ends there.
        ReadProcessMemory(process, remote, text, sizeof text - sizeof(wchar_t), nullptr);
    }
    VirtualFreeEx(process, remote, 0, MEM_RELEASE);
    CloseHandle(process);
    return text;
}

// The first visible top-level window of the class `class_name` that `also` accepts.
HWND FindVisibleWindow(const wchar_t* class_name, const std::function<bool(HWND)>& also) {
    // The lambda below captures nothing, so it converts to an enumeration callback. Its state
    // travels through the LPARAM as a pointer to this struct, which lives until EnumWindows
    // returns.
    struct Search {
        const wchar_t* class_name;
        const std::function<bool(HWND)>& also;
        HWND found;
    } search{class_name, also, nullptr};
    EnumWindows(
        [](HWND candidate, LPARAM data) -> BOOL {
            auto* s = reinterpret_cast<Search*>(data);
            wchar_t name[64] = {};
            GetClassNameW(candidate, name, 64);
            if (IsWindowVisible(candidate) && std::wstring(name) == s->class_name &&
                s->also(candidate)) {
                s->found = candidate;
                // FALSE stops the enumeration at the first match.
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// A dialog window of the tool's process owned by the main window.
HWND OpenBox(HWND window) {
    return FindVisibleWindow(
        L"#32770", [window](HWND candidate) { return GetWindow(candidate, GW_OWNER) == window; });
}

// How many such windows are open: one box at a time, never one over another.
int OpenBoxCount(HWND window) {
    int count = 0;
    FindVisibleWindow(L"#32770", [window, &count](HWND candidate) {
        // The count is taken as a side effect; the predicate answers false, so the search visits
        // every window and its result stays null.
        count += GetWindow(candidate, GW_OWNER) == window ? 1 : 0;
        return false;  // on through every window
    });
    return count;
}

// True when any direct child's text contains `text`. Otherwise last gets the last non-empty child
// text other than OK, for the failure message.
bool BoxShows(HWND box, const std::wstring& text, std::wstring& last) {
    for (HWND child = GetWindow(box, GW_CHILD); child != nullptr;
         child = GetWindow(child, GW_HWNDNEXT)) {
        const std::wstring child_text = TextOf(child);
        if (child_text.find(text) != std::wstring::npos)
            return true;
        if (!child_text.empty() && child_text != L"OK")
            last = child_text;
    }
    return false;
}

// The dropped-down list of a combo box: a window of its own, of the class ComboLBox, on the
// thread of the combo box's window.
HWND DroppedList(HWND window) {
    const DWORD thread = GetWindowThreadProcessId(window, nullptr);
    // Any visible ComboLBox on the main window's thread is taken as the list.
    return FindVisibleWindow(L"ComboLBox", [thread](HWND candidate) {
        return GetWindowThreadProcessId(candidate, nullptr) == thread;
    });
}

// The index of the entry that reads `text`, -1 when none does; `entries` gets them all.
int EntryIndex(HWND combo, const std::wstring& text, std::wstring& entries) {
    // CB_GETLBTEXT is carried between processes by the system, as WM_GETTEXT is.
    entries.clear();
    int index = -1;
    const auto count = static_cast<int>(SendMessageW(combo, CB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
        wchar_t entry[256] = {};
        // Entries of 256 characters or more are left empty rather than read into the fixed buffer.
        if (SendMessageW(combo, CB_GETLBTEXTLEN, i, 0) < 256)
            SendMessageW(combo, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(entry));
        entries += (entries.empty() ? L"" : L", ") + std::wstring(entry);
        // Duplicate entries resolve to the first index.
        if (index < 0 && text == entry)
            index = i;
    }
    return index;
}

}  // namespace

int PrintWhere(int id, int wait_ms) {
    HWND window = FindMainWindow(wait_ms);
    HWND control = window != nullptr ? GetDlgItem(window, id) : nullptr;
    if (control == nullptr) {
        std::printf("no control %d\n", id);
        return 1;
    }
    RECT place{};
    GetWindowRect(control, &place);
    // Prints the centre in screen coordinates, e.g. a left of 100 and a right of 180 give x 140.
    std::printf("%ld %ld\n", (place.left + place.right) / 2, (place.top + place.bottom) / 2);
    return 0;
}

int WaitForStatus(const std::wstring& text, int wait_ms) {
    HWND window = FindMainWindow(wait_ms);
    return WaitUntil(
        wait_ms,
        [&](std::wstring& last) {
            last = StatusText(window);
            // A missing status bar or an unopened process yields a parenthesised placeholder,
            // which fails the comparison and shows in the timeout message.
            return last == text;
        },
        "the status \"" + Narrow(text) + "\"");
}

int WaitForText(int id, const std::wstring& text, int wait_ms) {
    HWND window = FindMainWindow(wait_ms);
    return WaitUntil(
        wait_ms,
        [&](std::wstring& last) {
            last = TextOf(GetDlgItem(window, id));
            return last == text;
        },
        "control " + std::to_string(id) + " to read \"" + Narrow(text) + "\"");
}

int WaitForEndShown(int id, int wait_ms) {
    HWND window = FindMainWindow(wait_ms);
    return WaitUntil(
        wait_ms,
        [&](std::wstring& last) {
            const HWND field = GetDlgItem(window, id);
            const std::wstring text = TextOf(field);
            if (text.empty()) {
                last = L"(empty)";
                return false;
            }
            RECT client{};
            GetClientRect(field, &client);
            // The place of the last character's left edge in the field, as the field draws it.
            const LRESULT place = SendMessageW(field, EM_POSFROMCHAR, text.size() - 1, 0);
            // LOWORD is the x, cast to short so that a position left of the field reads negative,
            // e.g. 0xFFF6 becomes -10.
            const int x = static_cast<short>(LOWORD(place));
            last = text + L": its last character at x=" + std::to_wstring(x) + L" in a field " +
                   std::to_wstring(client.right) + L" wide";
            // A result of -1 counts as no position. The end is in sight when the last character
            // starts inside the client area.
            return place != -1 && x >= 0 && x < client.right;
        },
        "the end of control " + std::to_string(id) + "'s text in sight");
}

int WaitForTooltip(const std::wstring& text, int wait_ms) {
    HWND window = FindMainWindow(wait_ms);
    DWORD tool = 0;
    GetWindowThreadProcessId(window, &tool);
    return WaitUntil(
        wait_ms,
        [&](std::wstring& last) {
            // Tooltips are top-level windows; one belonging to any thread of the tool's process
            // counts.
            const HWND tip = FindVisibleWindow(TOOLTIPS_CLASSW, [&](HWND candidate) {
                DWORD process = 0;
                GetWindowThreadProcessId(candidate, &process);
                return process == tool;
            });
            last = tip == nullptr ? L"(no tooltip shown)" : TextOf(tip);
            return tip != nullptr && last == text;
        },
        "a tooltip reading \"" + Narrow(text) + "\"");
}

int WaitForProgress(int position, int wait_ms) {
    HWND window = FindMainWindow(wait_ms);
    return WaitUntil(
        wait_ms,
        [&](std::wstring& last) {
            const auto now = static_cast<int>(
                SendDlgItemMessageW(window, ui::control_id::kProgressBar, PBM_GETPOS, 0, 0));
            last = std::to_wstring(now);
            // Reaching or passing the position counts, so a bar that moved on between polls still
            // passes.
            return now >= position;
        },
        "the progress bar at " + std::to_string(position));
}

int WaitForFocus(int id, int wait_ms) {
    HWND window = FindMainWindow(wait_ms);
    return WaitUntil(
        wait_ms,
        [&](std::wstring& last) {
            GUITHREADINFO gui{};
            gui.cbSize = sizeof gui;
            GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &gui);
            // With no focus, GetDlgCtrlID of the null handle reports 0.
            last = L"focus on " + std::to_wstring(GetDlgCtrlID(gui.hwndFocus));
            return gui.hwndFocus == GetDlgItem(window, id);
        },
        "the focus on control " + std::to_string(id));
}

int WaitForBox(const std::wstring& text, int wait_ms, bool only) {
    HWND window = FindMainWindow(wait_ms);
    return WaitUntil(
        wait_ms,
        [&](std::wstring& last) {
            HWND box = OpenBox(window);
            if (box == nullptr)
                return false;
            GUITHREADINFO gui{};
            gui.cbSize = sizeof gui;
            GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &gui);
            const int boxes = OpenBoxCount(window);
            // The box must also be the active window of the main window's thread, not merely
            // shown.
            const bool seen = BoxShows(box, text, last) && gui.hwndActive == box;
            // With only set, a second owned box makes the poll fail even when the right text is
            // up, and the count goes into the message.
            if (only && boxes != 1)
                last = std::to_wstring(boxes) + L" boxes up, one saying \"" + last + L"\"";
            return seen && (!only || boxes == 1);
        },
        std::string(only ? "the only box, active, saying \"" : "an active box saying \"") +
            Narrow(text) + "\"");
}

int PrintWhereBoxButton(const std::wstring& text, int wait_ms) {
    HWND window = FindMainWindow(wait_ms);
    HWND button = nullptr;
    const int status = WaitUntil(
        wait_ms,
        [&](std::wstring& last) {
            HWND box = OpenBox(window);
            button =
                box != nullptr ? FindWindowExW(box, nullptr, L"Button", text.c_str()) : nullptr;
            last = box != nullptr ? L"a box without that button" : L"no box";
            return button != nullptr;
        },
        "a box with the button \"" + Narrow(text) + "\"");
    if (status != 0)
        return status;
    RECT place{};
    GetWindowRect(button, &place);
    // Like PrintWhere, prints the button's centre in screen coordinates.
    std::printf("%ld %ld\n", (place.left + place.right) / 2, (place.top + place.bottom) / 2);
    return 0;
}

int WaitForNoBox(int wait_ms) {
    HWND window = FindMainWindow(wait_ms);
    return WaitUntil(
        wait_ms, [&](std::wstring&) { return OpenBox(window) == nullptr; }, "no box");
}

int WaitForEntry(int id, const std::wstring& text, bool listed, int wait_ms) {
    HWND window = FindMainWindow(wait_ms);
    HWND combo = window != nullptr ? GetDlgItem(window, id) : nullptr;
    return WaitUntil(
        wait_ms, [&](std::wstring& last) { return (EntryIndex(combo, text, last) >= 0) == listed; },
        "combo box " + std::to_string(id) + (listed ? " to list \"" : " to no longer list \"") +
            Narrow(text) + "\"");
}

int PrintWhereEntry(int id, const std::wstring& text, int wait_ms) {
    HWND window = FindMainWindow(wait_ms);
    HWND combo = window != nullptr ? GetDlgItem(window, id) : nullptr;
    HWND list = nullptr;
    int index = -1;
    const int status = WaitUntil(
        wait_ms,
        [&](std::wstring& last) {
            index = EntryIndex(combo, text, last);
            list = DroppedList(window);
            if (list == nullptr)
                last = L"no list dropped down; entries " + last;
            // Both the entry and a dropped-down list are needed, since the printed point lies on
            // the list.
            return index >= 0 && list != nullptr;
        },
        "the entry \"" + Narrow(text) + "\" in the dropped-down list");
    if (status != 0)
        return status;
    RECT client{};
    GetClientRect(list, &client);
    POINT origin{0, 0};
    ClientToScreen(list, &origin);
    const auto height = static_cast<int>(SendMessageW(list, LB_GETITEMHEIGHT, 0, 0));
    const auto top = static_cast<int>(SendMessageW(list, LB_GETTOPINDEX, 0, 0));
    // x lies a quarter of the list's width in, but at most 20 px. y is the middle of the entry's
    // row counted from the top visible entry: index 3, top index 1 and rows 16 px high give 2*16+8
    // = 40 px below the list's client top.
    std::printf("%ld %ld\n", origin.x + std::min<long>(client.right / 4, 20),
                origin.y + (index - top) * height + height / 2);
    return 0;
}

int PostDeviceChange(bool arrival, int wait_ms) {
    HWND window = FindMainWindow(wait_ms);
    if (window == nullptr) {
        std::printf("no main window\n");
        return 1;
    }
    // Sent, as the system sends it: the message cannot be posted (ERROR_MESSAGE_SYNC_ONLY).
    // The system's notice points at a record of the device; one from another process carries
    // none, and the window must not need it.
    const WPARAM event = arrival ? DBT_DEVICEARRIVAL : DBT_DEVICEREMOVECOMPLETE;
    DWORD_PTR answer = 0;
    // SMTO_ABORTIFHUNG and the 10 s limit keep a stuck window from holding the probe; a zero
    // return means failure or timeout.
    if (SendMessageTimeoutW(window, WM_DEVICECHANGE, event, 0, SMTO_ABORTIFHUNG, 10000, &answer) ==
        0) {
        std::printf("SendMessageTimeout failed: %lu\n", GetLastError());
        return 1;
    }
    return 0;
}

int DefineDosName(const std::wstring& name, const std::wstring& target) {
    // An empty target removes a definition of the name. Otherwise the target is used as given,
    // without translation as a DOS path (DDD_RAW_TARGET_PATH).
    const BOOL done = target.empty()
                          ? DefineDosDeviceW(DDD_REMOVE_DEFINITION, name.c_str(), nullptr)
                          : DefineDosDeviceW(DDD_RAW_TARGET_PATH, name.c_str(), target.c_str());
    if (!done) {
        std::printf("DefineDosDevice %s failed: %lu\n", Narrow(name).c_str(), GetLastError());
        return 1;
    }
    return 0;
}

int WaitForNoWindow(int wait_ms) {
    return WaitUntil(
        wait_ms, [&](std::wstring&) { return FindMainWindow(0) == nullptr; }, "the window to end");
}

}  // namespace tellwick::dialog_check
