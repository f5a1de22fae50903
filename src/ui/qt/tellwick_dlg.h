// The main window: template 102 with its controls, the message map that wires each button to
// its operation, and the whole state of the tool (the engine) for the life of the window.
#pragma once

#include <QDialog>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <memory>
#include <vector>

#include "core/clock.h"
#include "dialog/close_question.h"
#include "ui/qt/dialog_bridge.h"
#include "ui/qt/dialog_controls.h"

class QKeyEvent;
class QShowEvent;
class QStatusBar;

namespace tellwick {
class TellwickEngine;
}

namespace tellwick::ui {

class CTellwickDlg final : public QDialog {
    Q_OBJECT

public:
    explicit CTellwickDlg(const Clock& clock = RealClock(), QWidget* parent = nullptr);
    // Stops the worker threads and releases the port before the state goes away.
    ~CTellwickDlg() override;

    // 0, or 1 when the port could not be closed and the tool had to end.
    int exit_status() const { return exit_status_; }
    TellwickEngine& engine() { return *engine_; }
    WindowBridge& bridge() { return bridge_; }

    // Every way of ending the window passes here: the close box, Escape, the close failure.
    void done(int result) override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void CreateControls();
    void CreateStatusBar();
    // Places the controls once their texts and entries are in, so each gets the room it needs.
    void LayOutControls();
    void PlaceOnScreen();
    void OnInitDialog();
    void FillPortCombo();
    void ConnectMessageMap();

    // A button's operation, run by the code shared with the Windows dialog.
    void OnButton(int id);
    void EndAfterCloseFailure();
    void OnTimer();

    // The close question's box: true for Yes. Ended with No when the update ends meanwhile.
    bool RunCloseQuestion(const char* text, const char* question);
    void ShutDownWorkers();

    DialogControls controls_;
    std::vector<QWidget*> template_controls_;  // in template order
    QStatusBar* status_bar_ = nullptr;
    QTimer update_timer_;
    QTimer answer_timer_;
    DialogBridge bridge_;
    std::unique_ptr<TellwickEngine> engine_;
    dialog::CloseQuestion close_question_;
    QPointer<QMessageBox> close_question_box_;
    int exit_status_ = 0;
    bool workers_shut_down_ = false;
    bool shown_once_ = false;
};

}  // namespace tellwick::ui
