/*
 * Implements the dialog-test helpers: one process-wide QApplication, event-pumping waits, a
 * recorder that answers message boxes through the test hook, a fixture dialog and control lookups.
 * BoxRecorder installs its hook in the constructor and clears it in the destructor. Each box is
 * therefore answered inside the hook as it is shown, and recorded with its texts, ownership,
 * modality and whether it draws markup. Lookups report a missing control as a test failure and
 * return null.
 */
#include "ui_test_support.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "ui/qt/message_boxes.h"

namespace tellwick::ui::testing {

void EnsureApplication() {
    if (QApplication::instance() != nullptr)
        return;
    // Offscreen is only a default: a platform set in the environment, such as a real X server, is
    // kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // QApplication keeps references to argc and argv, so they are static and outlive this call.
    static int argc = 1;
    static char name[] = "tellwick_ui_tests";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);  // lives as long as the process
}

bool WaitUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout) {
    // qWaitFor takes milliseconds as an int; it returns as soon as the predicate holds.
    return QTest::qWaitFor(pred, static_cast<int>(timeout.count()));
}

namespace {

// As QLabel decides: rich text when asked for, or when left to guess and the text looks like
// markup.
bool DrawsMarkup(const QMessageBox& box) {
    // Every label in the box is checked, including the one for the informative text.
    for (const QLabel* label : box.findChildren<QLabel*>()) {
        const Qt::TextFormat format = label->textFormat();
        if (format == Qt::RichText ||
            (format == Qt::AutoText && Qt::mightBeRichText(label->text())))
            return true;
    }
    return false;
}

}  // namespace

BoxRecorder::BoxRecorder() {
    SetMessageBoxHookForTesting([this](QMessageBox& box) {
        const bool owned = box.parentWidget() != nullptr;
        // A non-modal box is taken to be one shown for a worker thread.
        const bool worker = box.windowModality() == Qt::NonModal;
        // The box is kept in a QPointer, which becomes null once the box is deleted.
        boxes_.push_back({box.text(), box.informativeText(), box.windowTitle(), box.icon(), owned,
                          box.windowModality(), worker, &box, DrawsMarkup(box)});
        // A Yes button marks a question, which is answered with question_answer (No unless a test
        // changes it).
        if (box.button(QMessageBox::Yes) != nullptr) {
            box.button(question_answer)->click();
        } else if (!worker || !hold_worker_boxes) {
            box.button(QMessageBox::Ok)->click();
        }
    });
}

BoxRecorder::~BoxRecorder() {
    // An empty function removes the hook.
    SetMessageBoxHookForTesting({});
}

std::vector<QString> BoxRecorder::texts() const {
    std::vector<QString> out;
    for (const ShownBox& b : boxes_) out.push_back(b.text);
    return out;
}

// Every box recorded so far is scanned, so a box shown before this call also counts.
bool BoxRecorder::WaitForBox(const QString& text, std::chrono::milliseconds timeout) {
    return WaitUntil(
        [&] {
            for (const ShownBox& b : boxes_) {
                if (b.text == text)
                    return true;
            }
            return false;
        },
        timeout);
}

int BoxRecorder::DismissWorkerBoxes() {
    int dismissed = 0;
    for (const ShownBox& b : boxes_) {
        // The null check skips boxes already deleted; isVisible skips boxes already answered.
        if (b.worker && b.box && b.box->isVisible()) {
            b.box->button(QMessageBox::Ok)->click();
            ++dismissed;
        }
    }
    return dismissed;
}

int BoxRecorder::OpenWorkerBoxCount() const {
    int open = 0;
    for (const ShownBox& b : boxes_) {
        if (b.worker && b.box && b.box->isVisible())
            ++open;
    }
    return open;
}

std::unique_ptr<CTellwickDlg> MakeShownDialog(const Clock& clock) {
    EnsureApplication();
    auto dialog = std::make_unique<CTellwickDlg>(clock);
    dialog->show();
    // Under a real X server on a loaded machine, Qt's default bound of 5 s is too short.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog.get(), 30000));
    return dialog;
}

QWidget* ControlById(QWidget& dialog, int id) {
    for (QWidget* w : dialog.findChildren<QWidget*>()) {
        // The parent check limits the search to the dialog's direct children, and the first match
        // is returned.
        if (w->property("templateId").toInt() == id && w->parentWidget() == &dialog)
            return w;
    }
    ADD_FAILURE() << "no control " << id;
    return nullptr;
}

void Click(QWidget& dialog, const char* object_name) {
    auto* button = Control<QPushButton>(dialog, object_name);
    // An ASSERT in this void helper returns from Click only, so the calling test goes on after the
    // failure.
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(button->isEnabled()) << object_name << " is disabled";
    QTest::mouseClick(button, Qt::LeftButton);
}

}  // namespace tellwick::ui::testing
