/*
 * Refreshes the port combo box each time a device-change notice arrives. The follower keeps the
 * list of ports it last saw. On a notice it lists the ports again and gives the merge the old
 * list, the combo's current choice and its edit text. Only the difference is applied, so text the
 * user typed, the caret and a chosen port survive the refresh.
 */
#include "ui/win32/port_list_follower.h"

#include "dialog/port_combo_merge.h"
#include "serial/port_watch.h"
#include "serial/win32/windows_text.h"
#include "ui/win32/window_text.h"

namespace tellwick::win32ui {
namespace {

dialog::PortComboState StateOf(HWND combo, const std::vector<PortInfo>& listed) {
    dialog::PortComboState state;
    state.entries = listed;
    // CB_ERR means no entry is chosen, and selected is then left as it was default-built.
    const int selected = static_cast<int>(SendMessageW(combo, CB_GETCURSEL, 0, 0));
    if (selected != CB_ERR)
        state.selected = Utf8FromWide(EntryText(combo, selected));
    state.edit_text = Utf8FromWide(WindowText(combo));
    return state;
}

void Apply(HWND combo, const dialog::PortComboUpdate& update) {
    DWORD edit_start = 0;
    DWORD edit_end = 0;
    // The caret is read before any change, because choosing an entry or setting the text replaces
    // the field's selection.
    SendMessageW(combo, CB_GETEDITSEL, reinterpret_cast<WPARAM>(&edit_start),
                 reinterpret_cast<LPARAM>(&edit_end));
    for (const std::string& text : update.remove) {
        const int index = ExactEntryIndex(combo, WideFromUtf8(text));
        // A name no longer present gives -1 and is skipped.
        if (index >= 0)
            SendMessageW(combo, CB_DELETESTRING, index, 0);
    }
    for (const PortInfo& port : update.add) {
        // The converted string lives until the end of the full expression, which outlasts the
        // synchronous SendMessageW.
        SendMessageW(combo, CB_ADDSTRING, 0,
                     reinterpret_cast<LPARAM>(WideFromUtf8(port.path).c_str()));
    }
    // Entries that move keep the choice by index, not by text: it is chosen again by text,
    // and the field's text and caret are put back as they were.
    const int chosen = update.select ? ExactEntryIndex(combo, WideFromUtf8(*update.select)) : -1;
    // Selecting is done only on a difference; -1 clears the choice when the merge keeps none or
    // its name is no longer listed.
    if (static_cast<int>(SendMessageW(combo, CB_GETCURSEL, 0, 0)) != chosen)
        SendMessageW(combo, CB_SETCURSEL, chosen, 0);
    const std::wstring text = WideFromUtf8(update.edit_text);
    if (WindowText(combo) != text) {
        SetWindowTextW(combo, text.c_str());
        SendMessageW(combo, CB_SETEDITSEL, 0, MAKELPARAM(edit_start, edit_end));
    }
}

}  // namespace

PortListFollower::PortListFollower(HWND window, HWND combo, std::vector<PortInfo> listed)
    : combo_(combo), listed_(std::move(listed)), watch_(std::make_unique<PortWatch>(window)) {}

PortListFollower::~PortListFollower() = default;

bool PortListFollower::OnMessage(UINT message, WPARAM wparam) {
    if (!PortWatch::IsDeviceChange(message, wparam))
        return false;
    // listed_ is replaced even when nothing changes, so the next merge compares against what the
    // system lists now.
    std::vector<PortInfo> found = EnumeratePorts();
    const dialog::PortComboUpdate update = dialog::MergePortList(StateOf(combo_, listed_), found);
    listed_ = std::move(found);
    if (!update.empty())
        Apply(combo_, update);
    return true;
}

}  // namespace tellwick::win32ui
