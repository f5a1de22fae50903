/*
 * Checks a program's running dialog against the expected template table, from outside its process.
 * The main window is found by class and caption. A hidden copy of the program's dialog resource is
 * then created in this process, so that its dialog units convert to the same pixels and its font
 * measures texts. Each child window, taken in z-order, is paired by index with an entry of
 * ui::kDialogTemplate and checked for id, class, visibility, caption, place and room for its text.
 * Each failed check goes to the CheckReport with what was seen. The start-up state is checked only
 * when every expected control is present, since those checks rely on the same index pairing.
 */
#include "window_checks.h"

#include <windows.h>

#include <commctrl.h>

#include <cstring>
#include <string>
#include <vector>

#include "expected_template.h"
#include "support/control_availability_table.h"

namespace tellwick::dialog_check {
namespace {}  // namespace

std::wstring TextOf(HWND window) {
    // WM_GETTEXT itself: GetWindowText on another process's window reads only a caption that
    // the system keeps, which a combo box does not have.
    wchar_t text[512] = {};
    // The system carries WM_GETTEXT across processes, so a local buffer works; 512 characters
    // bound the text, including its terminating zero.
    SendMessageW(window, WM_GETTEXT, 512, reinterpret_cast<LPARAM>(text));
    return text;
}

HWND FindMainWindow(int wait_ms) {
    const std::wstring caption = Wide(ui::kDialogCaption);
    // The window exists before its initialisation has ended; it is shown after.
    for (int waited = 0; waited <= wait_ms; waited += 50) {
        HWND window = FindWindowW(L"#32770", caption.c_str());
        if (window != nullptr && IsWindowVisible(window))
            return window;
        Sleep(50);
    }
    return nullptr;
}

namespace {

std::wstring ClassOf(HWND window) {
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    return name;
}

// Formats as left,top widthxheight, e.g. {10,20,110,45} becomes "10,20 100x25".
std::string Rect(const RECT& r) {
    return std::to_string(r.left) + "," + std::to_string(r.top) + " " +
           std::to_string(r.right - r.left) + "x" + std::to_string(r.bottom - r.top);
}

// Returning FALSE for every message leaves all handling to the dialog manager, so the copy behaves
// as a plain dialog.
INT_PTR CALLBACK Quiet(HWND, UINT, WPARAM, LPARAM) {
    return FALSE;
}

// The same template, created hidden in this process: it maps dialog units to pixels with the
// same font as the window under test, and lends its font for measuring texts.
HWND HiddenCopyOfTemplate(const wchar_t* exe) {
    HMODULE module = LoadLibraryExW(exe, nullptr, LOAD_LIBRARY_AS_DATAFILE);
    HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(102), RT_DIALOG);
    if (found == nullptr)
        return nullptr;
    const auto* bytes = static_cast<const std::uint8_t*>(LockResource(LoadResource(module, found)));
    // The resource is copied so that its style can be changed in writable memory.
    std::vector<std::uint8_t> copy(bytes, bytes + SizeofResource(module, found));
    DWORD style = 0;
    // The style DWORD sits at byte 12, after the version and signature WORDs and the help id and
    // extended style DWORDs, as ReadDialogTemplate reads them.
    std::memcpy(&style, copy.data() + 12, sizeof style);
    // Without WS_VISIBLE the copy is created but never shown.
    style &= ~static_cast<DWORD>(WS_VISIBLE);
    std::memcpy(copy.data() + 12, &style, sizeof style);
    HWND dialog = CreateDialogIndirectParamW(GetModuleHandleW(nullptr),
                                             reinterpret_cast<const DLGTEMPLATE*>(copy.data()),
                                             nullptr, &Quiet, 0);
    FreeLibrary(module);
    return dialog;
}

// As the dialog manager places a control: the place and the size are each mapped on their own.
RECT PixelsOf(HWND dialog_units_owner, int x, int y, int cx, int cy) {
    RECT r{x, y, cx, cy};
    MapDialogRect(dialog_units_owner, &r);
    // MapDialogRect rounds each value by itself, so mapping the width apart from the left edge
    // gives the sizes the dialog manager gets. With a horizontal base unit of 6, x 1 and cx 1 each
    // map to 2, which puts the right edge at 4, where mapping an edge at 2 would give 3.
    return RECT{r.left, r.top, r.left + r.right, r.top + r.bottom};
}

int TextWidth(HWND measured_with, const std::wstring& text) {
    HDC dc = GetDC(measured_with);
    // The window's own font is selected into its DC so that the extent matches what is drawn with
    // it; the old object is put back before the DC is released.
    HGDIOBJ previous =
        SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(measured_with, WM_GETFONT, 0, 0)));
    SIZE size{};
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
    SelectObject(dc, previous);
    ReleaseDC(measured_with, dc);
    return size.cx;
}

// The room a text needs in a control of this kind, frame and margins included.
int RoomFor(const ui::TemplateControl& t, HWND font_owner, const std::wstring& text) {
    const int width = TextWidth(font_owner, text);
    switch (t.kind) {
        case ui::ControlKind::PushButton:
            // A push button needs its text plus an edge on each side and two pixels more.
            return width + 2 * GetSystemMetrics(SM_CXEDGE) + 2;
        case ui::ControlKind::GroupBox:
            // A group box leaves the width of one "x" on each side of its caption.
            return width + 2 * TextWidth(font_owner, L"x");
        case ui::ControlKind::ComboBox:
            // A combo box's field shares its width with the drop-down arrow, one scroll bar wide,
            // inside two edges.
            return width + GetSystemMetrics(SM_CXVSCROLL) + 2 * GetSystemMetrics(SM_CXEDGE);
        default:
            return width;
    }
}

void CheckStartupState(HWND window, const std::vector<HWND>& controls, CheckReport& report) {
    for (size_t i = 0; i < controls.size(); ++i) {
        // controls[i] is paired with template entry i; the caller passes no more controls than the
        // table has.
        const ui::TemplateControl& t = ui::kDialogTemplate[i];
        const bool want = testing::EnabledAtStartUp(t.object_name);
        report.Check((IsWindowEnabled(controls[i]) != FALSE) == want,
                     std::string("at start ") + t.object_name + (want ? " enabled" : " disabled"));
    }
    HWND percent = GetDlgItem(window, ui::control_id::kPercentLabel);
    report.Check(TextOf(percent) == L"0%", "at start the percentage reads 0%");
    report.Check(SendDlgItemMessageW(window, ui::control_id::kProgressBar, PBM_GETPOS, 0, 0) == 0,
                 "at start the progress bar is empty");
    report.Check(TextOf(GetDlgItem(window, ui::control_id::kTargetCombo)) == L"Main Board",
                 "at start the target is Main Board");
    // The status bar is not in the template, so it is found by class among the main window's
    // children.
    HWND status = FindWindowExW(window, nullptr, STATUSCLASSNAMEW, nullptr);
    report.Check(status != nullptr && IsWindowVisible(status), "a status bar");
    // LOWORD of SB_GETTEXTLENGTH is the length of part 0's text; zero means blank.
    report.Check(status != nullptr && LOWORD(SendMessageW(status, SB_GETTEXTLENGTHW, 0, 0)) == 0,
                 "at start the status bar is blank");
    GUITHREADINFO gui{};
    gui.cbSize = sizeof gui;
    // GetFocus reports only the calling thread's focus, so the GUI thread that owns the window is
    // asked instead.
    GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &gui);
    report.Check(gui.hwndFocus == GetDlgItem(window, ui::control_id::kOpen),
                 "at start Open has the keyboard focus");
}

}  // namespace

void CheckRunningWindow(const wchar_t* exe, int wait_ms, bool at_start, CheckReport& report) {
    HWND window = FindMainWindow(wait_ms);
    report.Check(window != nullptr,
                 std::string("a window captioned \"") + ui::kDialogCaption + "\"");
    if (window == nullptr)
        return;
    report.Check(IsWindowVisible(window) != FALSE, "the window is shown");
    const LONG_PTR style = GetWindowLongPtrW(window, GWL_STYLE);
    // The resizing and maximising bits must both be clear, and the minimising bit set.
    report.Check((style & (WS_MAXIMIZEBOX | WS_THICKFRAME)) == 0 && (style & WS_MINIMIZEBOX),
                 "the window cannot be resized or maximised, only minimised");

    INITCOMMONCONTROLSEX classes{sizeof classes, ICC_WIN95_CLASSES};
    // Registers the common control classes in this process, so that the hidden copy can create any
    // common controls the template names.
    InitCommonControlsEx(&classes);
    HWND copy = HiddenCopyOfTemplate(exe);
    report.Check(copy != nullptr, "the template can be created here for comparison");
    if (copy == nullptr)
        return;

    RECT client{};
    GetClientRect(window, &client);
    const RECT template_client = PixelsOf(copy, 0, 0, ui::kTemplateWidth, ui::kTemplateHeight);
    // The width may exceed the template's, since controls may grow for their text, but the height
    // must match exactly.
    report.Check(client.right >= template_client.right && client.bottom == template_client.bottom,
                 "the client area is the template's 242 by 246 units",
                 Rect(client) + ", template " + Rect(template_client));

    // Children in z-order are the template's controls in template order (the tab order),
    // then the status bar, which start-up adds.
    std::vector<HWND> controls;
    for (HWND child = GetWindow(window, GW_CHILD); child != nullptr;
         child = GetWindow(child, GW_HWNDNEXT)) {
        controls.push_back(child);
    }
    // With any other count the index pairing below may be off; the checks still run on the first
    // controls.
    report.Check(controls.size() == ui::kDialogTemplate.size() + 1 &&
                     ClassOf(controls.back()) == STATUSCLASSNAMEW,
                 "19 controls, then the status bar", std::to_string(controls.size()) + " children");
    // Drops the status bar and any further children, so that controls holds at most one window per
    // template entry.
    controls.resize(std::min(controls.size(), ui::kDialogTemplate.size()));

    for (size_t i = 0; i < controls.size(); ++i) {
        const ui::TemplateControl& t = ui::kDialogTemplate[i];
        const HWND control = controls[i];
        const std::string name = std::to_string(i + 1) + " " + t.object_name;
        report.Check(GetDlgCtrlID(control) == t.id, name + " has number " + std::to_string(t.id),
                     std::to_string(GetDlgCtrlID(control)));
        report.Check(ClassOf(control) == ExpectedFor(t.kind).class_name,
                     name + " is a " + Narrow(ExpectedFor(t.kind).class_name),
                     Narrow(ClassOf(control)));
        report.Check(IsWindowVisible(control) != FALSE, name + " is shown");
        // Combo boxes, edits and the percentage label show texts that change at run time, so their
        // captions are not compared.
        if (t.kind != ui::ControlKind::ComboBox && t.kind != ui::ControlKind::Edit &&
            t.id != ui::control_id::kPercentLabel) {
            report.Check(TextOf(control) == Wide(t.caption), name + " reads \"" + t.caption + "\"",
                         Narrow(TextOf(control)));
        }
        RECT place{};
        GetWindowRect(control, &place);
        // Converts the screen rectangle's two corners into the main window's client coordinates,
        // the frame that the template's places are given in.
        MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&place), 2);
        const RECT want = PixelsOf(copy, t.x, t.y, t.width, t.height);
        // A closed combo box is as tall as its field; the template's height includes the list.
        const bool height_ok = t.kind == ui::ControlKind::ComboBox
                                   ? place.bottom - place.top <= want.bottom - want.top
                                   : place.bottom - place.top == want.bottom - want.top;
        // Left, top and height must match, while the right edge may lie further out.
        report.Check(place.left == want.left && place.top == want.top && height_ok &&
                         place.right >= want.right,
                     name + " stands where the template puts it",
                     Rect(place) + ", template " + Rect(want));
        if (place.right > want.right) {
            std::printf("     %s is %ld px wider than the template, for its text\n", t.object_name,
                        place.right - want.right);
        }
        std::wstring text = TextOf(control);
        if (t.id == ui::control_id::kPercentLabel)
            text = L"100%";  // the widest it ever shows
        // Edit fields are not measured, and an empty text needs no room.
        if (!text.empty() && t.kind != ui::ControlKind::Edit) {
            // The room is measured with the hidden copy's font, the font the template sets.
            const int room = RoomFor(t, copy, text);
            report.Check(room <= place.right - place.left,
                         name + " shows \"" + Narrow(text) + "\" whole",
                         "needs " + std::to_string(room) + " px, has " +
                             std::to_string(place.right - place.left));
        }
    }
    // Start-up state is checked only when every template control was found, so that the indices
    // pair up.
    if (at_start && controls.size() == ui::kDialogTemplate.size())
        CheckStartupState(window, controls, report);
    // The hidden copy is destroyed here; the earlier returns all happen before it exists.
    DestroyWindow(copy);
}

}  // namespace tellwick::dialog_check
