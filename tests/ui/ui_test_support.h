// Helpers for the dialog tests: the offscreen application, a recorder that answers message
// boxes through the test hook, and lookups of controls by role.
#pragma once

#include <gtest/gtest.h>

#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/clock.h"
#include "support/thread_probe.h"
#include "ui/qt/tellwick_dlg.h"

namespace tellwick::ui::testing {

// Creates the one QApplication of the test process on the offscreen platform.
void EnsureApplication();

// Processes events until `pred` holds; false when `timeout` passes first.
bool WaitUntil(const std::function<bool()>& pred,
               std::chrono::milliseconds timeout = std::chrono::seconds(20));

using tellwick::testing::ThreadCount;
using tellwick::testing::ThreadNames;

struct ShownBox {
    QString text;
    QString detail;
    QString caption;
    QMessageBox::Icon icon;
    bool owned;  // shown with the dialog as its parent
    Qt::WindowModality modality;
    bool worker;  // shown for a worker thread: the dialog stays usable meanwhile
    QPointer<QMessageBox> box;
    bool drawn_as_markup;  // a label of the box draws its text as rich text
};

// Answers every message box through the test hook while it lives. Boxes of the window's own
// thread are answered at once (OK, or `question_answer` for a Yes/No question); boxes shown
// for a worker thread are answered at once too unless `hold_worker_boxes` is set, then
// DismissWorkerBoxes() does it.
class BoxRecorder {
public:
    BoxRecorder();
    ~BoxRecorder();

    bool hold_worker_boxes = false;
    QMessageBox::StandardButton question_answer = QMessageBox::No;

    const std::vector<ShownBox>& boxes() const { return boxes_; }
    std::vector<QString> texts() const;
    // Waits until a box with `text` has been shown.
    bool WaitForBox(const QString& text,
                    std::chrono::milliseconds timeout = std::chrono::seconds(20));
    // Presses OK on every ownerless box that is still open; how many there were.
    int DismissWorkerBoxes();
    int OpenWorkerBoxCount() const;

private:
    std::vector<ShownBox> boxes_;
};

// A dialog for one test, shown on the offscreen screen.
std::unique_ptr<CTellwickDlg> MakeShownDialog(const Clock& clock = RealClock());

template <typename T>
T* Control(QWidget& dialog, const char* object_name) {
    T* control = dialog.findChild<T*>(QString::fromUtf8(object_name));
    EXPECT_NE(control, nullptr) << object_name;
    return control;
}

// The control with template number `id`.
QWidget* ControlById(QWidget& dialog, int id);

// Clicks a button by its role; fails the test when it is disabled.
void Click(QWidget& dialog, const char* object_name);

}  // namespace tellwick::ui::testing
