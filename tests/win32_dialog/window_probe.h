// What a driver of the running window needs to know between its input events: where a control
// is on the screen, what the status bar says, which control has the focus, which box is open.
// Each waits for a state, up to a limit, and prints what it saw.
#pragma once

#include <string>

namespace tellwick::dialog_check {

// Prints "X Y", the screen point at the middle of control `id`. 0 when found.
int PrintWhere(int id, int wait_ms);
// Waits until the status bar reads `text`.
int WaitForStatus(const std::wstring& text, int wait_ms);
// Waits until control `id` reads `text`.
int WaitForText(int id, const std::wstring& text, int wait_ms);
// Waits until the last character of edit field `id`'s text is in sight: a path longer than
// the field shows its end, the file's name.
int WaitForEndShown(int id, int wait_ms);
// Waits until a tooltip of the tool's shows `text` (the mouse resting on a control).
int WaitForTooltip(const std::wstring& text, int wait_ms);
// Waits until the progress bar stands at `position` or beyond.
int WaitForProgress(int position, int wait_ms);
// Waits until control `id` has the keyboard focus.
int WaitForFocus(int id, int wait_ms);
// Waits until a box owned by the main window shows a text that holds `text`, and until it is
// the active window; with `only`, until it is the one box open as well.
int WaitForBox(const std::wstring& text, int wait_ms, bool only = false);
// Prints "X Y", the screen point at the middle of the open box's button that reads `text`.
int PrintWhereBoxButton(const std::wstring& text, int wait_ms);
// Waits until no box owned by the main window is open.
int WaitForNoBox(int wait_ms);
// Waits until the main window is gone.
int WaitForNoWindow(int wait_ms);
// Waits until combo box `id` lists an entry that reads `text` (`listed`), or lists none.
int WaitForEntry(int id, const std::wstring& text, bool listed, int wait_ms);
// Prints "X Y", the screen point of the entry that reads `text` in the dropped-down list of
// combo box `id`.
int PrintWhereEntry(int id, const std::wstring& text, int wait_ms);
// Tells the main window that a device came (`arrival`) or went, as the system tells it:
// WM_DEVICECHANGE with DBT_DEVICEARRIVAL or DBT_DEVICEREMOVECOMPLETE.
int PostDeviceChange(bool arrival, int wait_ms);
// Gives the MS-DOS device name `name` (such as COM7) to `target`, as a port driver does when
// its port comes; an empty target takes the name away again, as when the port goes.
int DefineDosName(const std::wstring& name, const std::wstring& target);

}  // namespace tellwick::dialog_check
