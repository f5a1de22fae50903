// The main window on Win32: dialog template 102 from the resources, the message map that
// wires each button to its operation, and the whole state of the tool (the engine) for the
// life of the window.
#pragma once

#include <windows.h>

#include <memory>
#include <optional>

#include "dialog/close_question.h"
#include "ui/win32/dialog_bridge.h"
#include "ui/win32/dialog_window.h"
#include "ui/win32/port_list_follower.h"
#include "ui/win32/whole_text_tooltip.h"

namespace tellwick {
class TellwickEngine;
}

namespace tellwick::win32ui {

class CTellwickDlg final : public DialogWindow {
public:
    explicit CTellwickDlg(HINSTANCE instance);
    // Stops the worker threads and releases the port before the state goes away.
    ~CTellwickDlg() override;

    // 0, or 1 when the port could not be closed and the tool had to end.
    int exit_status() const { return exit_status_; }

private:
    BOOL OnInitDialog() override;
    bool OnCommand(int id, int code) override;
    bool OnTimer(UINT_PTR id) override;
    std::optional<INT_PTR> OnMessage(UINT message, WPARAM wparam, LPARAM lparam) override;

    // The enabled push button of the window that has the keyboard, if one has it.
    std::optional<int> FocusedPushButton() const;
    void CreateStatusBar();
    void FillPortCombo();
    void FillTargetCombo();
    // Centred in the monitor's work area, the title bar never above its top edge.
    void PlaceOnScreen();
    void PaintMinimised();

    // The close question's box (default No): true for Yes. Ended with No when the update ends
    // meanwhile.
    bool RunCloseQuestion(const char* text, const char* question);
    // Every way of ending the window passes here: the close box, Escape, the system menu.
    void RequestClose();
    void EndAfterCloseFailure();
    void ShutDownWorkers();

    HICON icon_ = nullptr;
    HICON small_icon_ = nullptr;
    HWND status_bar_ = nullptr;
    DialogBridge bridge_;
    std::unique_ptr<TellwickEngine> engine_;
    dialog::CloseQuestion close_question_;
    HWND close_question_box_ = nullptr;
    std::unique_ptr<PortListFollower> port_list_;
    std::unique_ptr<WholeTextTooltip> image_path_tip_;  // the whole path of the loaded image
    int exit_status_ = 0;
    bool workers_shut_down_ = false;
};

}  // namespace tellwick::win32ui
