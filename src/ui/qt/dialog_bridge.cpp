/*
 * Carries the window requests of the core to the Qt widgets of the main dialog. Each display call
 * goes through Act. On the window's thread, Act first flushes what workers queued and then runs
 * the call at once; on any other thread it queues the call in the WindowCallOrder, which is woken
 * by a queued invocation on the window. Boxes from workers and posted tasks go to the BoxQueue,
 * which opens them one at a time as non-modal boxes and times what follows a dismissed box with a
 * single-shot timer. Every edit copies the port text, the calibration text and the target index
 * into a mutex-guarded cache and an atomic, so worker threads read them without touching widgets.
 */
#include "ui/qt/dialog_bridge.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <stop_token>
#include <utility>

#include "core/worker_stop.h"
#include "dialog/control_availability.h"
#include "dialog/dialog_commands.h"
#include "dialog/dialog_template.h"
#include "dialog/operation_box.h"
#include "dialog/own_loop_scope.h"
#include "ui/qt/file_chooser.h"
#include "ui/qt/message_boxes.h"

namespace tellwick::ui {
namespace {

// Takes the view's bytes and length as UTF-8, so no terminating zero is needed.
QString ToQString(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

DialogBridge::DialogBridge(QWidget& window, const DialogControls& controls)
    : window_(window),
      controls_(controls),
      calls_([this] {
          // Even when a worker thread does the waking, the queued invocation makes
          // RunFromEventLoop run from the window's event loop.
          QMetaObject::invokeMethod(
              &window_, [this] { calls_.RunFromEventLoop(); }, Qt::QueuedConnection);
      }),
      boxes_({[this](const dialog::QueuedBox& box) { OpenQueuedBox(box); },
              [this](std::chrono::milliseconds delay) {
                  // Calling start on a running single-shot timer restarts it with the new delay.
                  follow_up_timer_.start(static_cast<int>(delay.count()));
              },
              [this] {
                  // Brings the box shown from the queue to the front; with no box up, it does
                  // nothing.
                  if (open_box_) {
                      open_box_->raise();
                      open_box_->activateWindow();
                  }
              }}) {
    follow_up_timer_.setSingleShot(true);
    // With the window as context, OnTimer runs on the window's thread and the connection ends with
    // the window.
    QObject::connect(&follow_up_timer_, &QTimer::timeout, &window_, [this] { boxes_.OnTimer(); });
}

DialogBridge::~DialogBridge() {
    // Boxes still waiting are dropped before the one that is up is deleted; if that box already
    // closed and deleted itself, the QPointer is null and the delete does nothing.
    boxes_.Abandon();
    delete open_box_.data();
}

void DialogBridge::Attach() {
    // Both signals are followed: editTextChanged for typing, currentIndexChanged for picking an
    // entry from the list.
    QObject::connect(controls_.target_combo, &QComboBox::editTextChanged, &window_,
                     [this] { RefreshTargetIndex(); });
    QObject::connect(controls_.target_combo, &QComboBox::currentIndexChanged, &window_,
                     [this] { RefreshTargetIndex(); });
    QObject::connect(controls_.port_combo, &QComboBox::editTextChanged, &window_,
                     [this] { RefreshTexts(); });
    QObject::connect(controls_.calibration_field, &QLineEdit::textChanged, &window_,
                     [this] { RefreshTexts(); });
    // The signals fire only on changes, so the cache is filled here with the values the controls
    // already hold.
    RefreshTargetIndex();
    RefreshTexts();
}

bool DialogBridge::OnWindowThread() const {
    return QThread::currentThread() == window_.thread();
}

void DialogBridge::Act(std::function<void()> action) {
    if (OnWindowThread()) {
        // What a worker asked for before this call shows first: after Stop has joined the
        // sender thread, its last percentage must not overwrite the "0%" that Stop sets.
        FlushDisplayCalls();
        action();
    } else {
        // Off the window's thread the caller returns at once; the action runs later on the
        // window's thread, in the order this thread made its calls.
        calls_.EnqueueDisplayCall(std::move(action));
    }
}

void DialogBridge::FlushDisplayCalls() {
    calls_.FlushDisplayCalls();
}

void DialogBridge::PostToOwner(std::function<void()> task) {
    calls_.Post(std::move(task));
}

void DialogBridge::SetStatusText(std::string_view text) {
    Act([this, t = ToQString(text)] {
        controls_.status_pane->setText(t);
        // repaint paints the label at once, instead of at the next pass of the event loop, so the
        // text shows even while the window's thread stays busy.
        controls_.status_pane->repaint();
    });
}

void DialogBridge::SetProgress(int position) {
    Act([this, position] { controls_.progress_bar->setValue(position); });
}

void DialogBridge::SetPercentText(std::string_view text) {
    Act([this, t = ToQString(text)] { controls_.percent_label->setText(t); });
}

void DialogBridge::SetVersionText(std::string_view text) {
    Act([this, t = ToQString(text)] { controls_.version_field->setText(t); });
}

void DialogBridge::SetTemperatureText(std::string_view text) {
    Act([this, t = ToQString(text)] { controls_.temperature_field->setText(t); });
}

void DialogBridge::SetImagePath(std::string_view path) {
    Act([this, t = ToQString(path)] { controls_.image_path_field->setText(t); });
}

void DialogBridge::ShowMessage(std::string_view text, MessageIcon icon, std::string_view detail,
                               AfterBox after) {
    // Boxes of posted tasks take the queued path too, so they never open inside the task that
    // asked for them.
    if (!OnWindowThread() || calls_.running_posted_task()) {
        // In order with the caller's other display calls; it opens once the boxes before it
        // have been dismissed.
        calls_.EnqueueDisplayCall(boxes_.AddLater(text, icon, detail, std::move(after)));
        return;
    }
    // Display calls already queued run first, so boxes that workers asked for earlier reach the
    // queue before this one; ShowOperationBox then decides between a modal box and the queue.
    FlushDisplayCalls();
    dialog::ShowOperationBox(
        calls_, boxes_, {std::string(text), icon, std::string(detail), std::move(after)},
        [this](const dialog::QueuedBox& box) {
            // The modal path: the window owns the box, and it has a single Ok button.
            RunOwnedMessageBox(&window_, ToQtIcon(box.icon), ToQString(box.text),
                               ToQString(box.detail), QMessageBox::Ok, QMessageBox::Ok);
        });
}

void DialogBridge::OpenQueuedBox(const dialog::QueuedBox& box) {
    // Not modal: the window stays usable, and its event loop goes on reading the queue.
    open_box_ = ShowWorkerMessageBox(&window_, ToQtIcon(box.icon), ToQString(box.text),
                                     ToQString(box.detail), [this] {
                                         // Cleared before Dismissed, which may open the next box
                                         // and set open_box_ again; clearing it afterwards would
                                         // lose the pointer to that box.
                                         open_box_ = nullptr;
                                         boxes_.Dismissed();
                                     });
}

void DialogBridge::CloseWorkerBoxes() {
    // The box requests already queued reach the queue first, so Abandon drops them too and none of
    // them opens later.
    FlushDisplayCalls();
    boxes_.Abandon();
    if (open_box_)
        open_box_->button(QMessageBox::Ok)->click();
}

void DialogBridge::ApplyControls(ControlEvent event) {
    Act([this, event] {
        // A control for which AvailabilityAfter gives no value keeps its current state.
        for (const auto& [id, control] : controls_.by_id) {
            if (const std::optional<bool> on = AvailabilityAfter(event, id)) {
                control->setEnabled(*on);
            }
        }
        // Run after the enabling, so the control that takes focus is already enabled.
        MoveFocusAfter(event);
        if (control_event_follower_)
            control_event_follower_(event);
    });
}

void DialogBridge::FollowControlEvents(std::function<void(ControlEvent)> follower) {
    control_event_follower_ = std::move(follower);
}

void DialogBridge::MoveFocusAfter(ControlEvent event) {
    // The number returned by FocusAfter must be a key of by_id; at throws for any other.
    if (const std::optional<int> next = dialog::FocusAfter(event))
        controls_.by_id.at(*next)->setFocus(Qt::OtherFocusReason);
}

void DialogBridge::StartUpdateTimer(int intervalMs) {
    Act([this, intervalMs] { controls_.update_timer->start(intervalMs); });
}

void DialogBridge::StopUpdateTimer() {
    Act([this] { controls_.update_timer->stop(); });
}

void DialogBridge::StartAnswerTimer(int delayMs) {
    Act([this, delayMs] { controls_.answer_timer->start(delayMs); });
}

std::string DialogBridge::GetPortText() {
    // The window's thread reads the widget itself; other threads get the cached copy as of the
    // last edit.
    if (OnWindowThread())
        return controls_.port_combo->currentText().toStdString();
    std::lock_guard lock(texts_mutex_);
    return port_text_;
}

int DialogBridge::GetTargetIndex() {
    // -1 while the edit text matches no entry.
    return target_index_.load();
}

std::string DialogBridge::GetCalibrationText() {
    if (OnWindowThread())
        return controls_.calibration_field->text().toStdString();
    std::lock_guard lock(texts_mutex_);
    return calibration_text_;
}

std::optional<std::string> DialogBridge::ChooseOpenFile(std::string_view filterLabel,
                                                        std::string_view pattern) {
    // Off the window's thread no chooser is shown.
    if (!OnWindowThread())
        return std::nullopt;
    FlushDisplayCalls();
    // Until the return leaves this scope, posted tasks and queued boxes are held back while the
    // chooser runs its own event loop.
    const dialog::OwnLoopScope own_loop(calls_, boxes_);
    return ChooseFileToOpen(&window_, filterLabel, pattern);
}

void DialogBridge::RefreshTargetIndex() {
    // The entry whose text is the edit text; typing anything else selects nothing.
    const QComboBox& combo = *controls_.target_combo;
    // findText gives -1 when no entry matches exactly; since the match is case-sensitive, "com3"
    // does not select an entry "COM3".
    target_index_.store(
        combo.findText(combo.currentText(), Qt::MatchExactly | Qt::MatchCaseSensitive));
}

void DialogBridge::RefreshTexts() {
    // The widgets are read before the lock is taken, so worker threads wait only for the two
    // moves.
    std::string port = controls_.port_combo->currentText().toStdString();
    std::string calibration = controls_.calibration_field->text().toStdString();
    std::lock_guard lock(texts_mutex_);
    port_text_ = std::move(port);
    calibration_text_ = std::move(calibration);
}

}  // namespace tellwick::ui
