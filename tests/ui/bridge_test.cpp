// The window bridge on the dialog: control availability, texts, the progress display, the
// order and the threads of calls, message boxes, the timer and the user's choices.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <map>
#include <string>
#include <thread>

#include "core/worker_stop.h"
#include "dialog/dialog_template.h"
#include "support/bridge_race_cases.h"
#include "support/control_availability_table.h"
#include "ui/qt/dialog_bridge.h"
#include "ui/qt/file_chooser.h"
#include "ui_test_support.h"

namespace tellwick::ui::testing {
namespace {

using namespace std::chrono_literals;

class BridgeTest : public ::testing::Test, public tellwick::testing::BridgeHarness {
protected:
    static void SetUpTestSuite() { EnsureApplication(); }
    void SetUp() override { dialog_ = MakeShownDialog(); }
    WindowBridge& bridge() override { return dialog_->bridge(); }
    // The harness of the cases shared with the Win32 dialog.
    std::string ShownPercentText() override { return PercentText().toStdString(); }
    bool OnWindowThread() override { return QThread::currentThread() == dialog().thread(); }
    bool WaitForWindow(const std::function<bool()>& pred) override { return WaitUntil(pred); }
    std::vector<std::string> WindowBoxTexts() override {
        std::vector<std::string> texts;
        for (const QString& text : boxes_.texts()) texts.push_back(text.toStdString());
        return texts;
    }
    QWidget& dialog() { return *dialog_; }
    QString StatusText() { return Control<QLabel>(dialog(), "statusPane")->text(); }
    QString PercentText() { return Control<QLabel>(dialog(), "percentLabel")->text(); }
    int Progress() { return Control<QProgressBar>(dialog(), "progressBar")->value(); }
    // Posts a task from this thread and processes events until it has run.
    bool RunPostedTask() {
        bool ran = false;
        bridge().PostToOwner([&] { ran = true; });
        return WaitUntil([&] { return ran; });
    }

    BoxRecorder boxes_;
    std::unique_ptr<CTellwickDlg> dialog_;
};

using tellwick::testing::kAvailability;

TEST_F(BridgeTest, StartUpLeavesOnlyOpenPortComboTemperatureDisplayAndGetAvailable) {
    for (const auto& [name, cells] : kAvailability) {
        SCOPED_TRACE(name);
        // Controls that start-up leaves alone keep the template's state: enabled.
        EXPECT_EQ(Control<QWidget>(dialog(), name.c_str())->isEnabled(), cells[0] != '0');
    }
}

TEST_F(BridgeTest, EachEventSwitchesExactlyItsColumn) {
    const ControlEvent events[] = {ControlEvent::PortOpened, ControlEvent::PortClosed,
                                   ControlEvent::UpdateStarted, ControlEvent::UpdateStopped,
                                   ControlEvent::UpdateDone};
    for (int column = 1; column <= 5; ++column) {
        // From all on and from all off, so that "unchanged" shows as such.
        for (const bool before : {true, false}) {
            SCOPED_TRACE(::testing::Message() << "column " << column << " from " << before);
            for (const auto& [name, cells] : kAvailability) {
                Control<QWidget>(dialog(), name.c_str())->setEnabled(before);
            }
            bridge().ApplyControls(events[column - 1]);
            for (const auto& [name, cells] : kAvailability) {
                const char cell = cells[column];
                const bool expected = cell == '.' ? before : cell == '1';
                EXPECT_EQ(Control<QWidget>(dialog(), name.c_str())->isEnabled(), expected) << name;
            }
        }
    }
}

TEST_F(BridgeTest, WorkerThreadEventsReachTheWindow) {
    std::thread([&] { bridge().ApplyControls(ControlEvent::PortOpened); }).join();
    EXPECT_TRUE(WaitUntil([&] { return Control<QWidget>(dialog(), "startButton")->isEnabled(); }));
    EXPECT_FALSE(Control<QWidget>(dialog(), "openButton")->isEnabled());
}

TEST_F(BridgeTest, StatusTextsShowAtOnceAndTheEmptyTextBlanksThePane) {
    for (const char* text : {"Open serial port", "File Size: 1234bytes", "Reset", "programing"}) {
        bridge().SetStatusText(text);
        EXPECT_EQ(StatusText(), text);
    }
    bridge().SetStatusText("");
    EXPECT_EQ(StatusText(), "");
    bridge().SetStatusText("Done");
    EXPECT_EQ(StatusText(), "Done");
}

TEST_F(BridgeTest, FieldTextsGoToTheirFields) {
    bridge().SetVersionText("1.2.10");
    bridge().SetImagePath("/tmp/image.bin");
    bridge().SetTemperatureText("25.5");
    EXPECT_EQ(Control<QLineEdit>(dialog(), "versionField")->text(), "1.2.10");
    EXPECT_EQ(Control<QLineEdit>(dialog(), "imagePathField")->text(), "/tmp/image.bin");
    EXPECT_EQ(Control<QLineEdit>(dialog(), "temperatureField")->text(), "25.5");
    bridge().SetTemperatureText("");
    EXPECT_EQ(Control<QLineEdit>(dialog(), "temperatureField")->text(), "");
}

TEST_F(BridgeTest, SenderProgressArrivesInOrderWithoutWaitingForTheWindow) {
    std::vector<int> positions;
    QObject::connect(Control<QProgressBar>(dialog(), "progressBar"), &QProgressBar::valueChanged,
                     [&](int v) { positions.push_back(v); });
    // The worker finishes while the window thread handles no events at all: nothing it does
    // waits for the window.
    std::thread sender([&] {
        for (int p = 1; p <= 100; ++p) {
            bridge().SetPercentText(std::to_string(p) + "%");
            bridge().SetProgress(p);
        }
    });
    sender.join();
    EXPECT_EQ(Progress(), 0);
    ASSERT_TRUE(WaitUntil([&] { return Progress() == 100; }));
    EXPECT_EQ(PercentText(), "100%");
    ASSERT_EQ(positions.size(), 100u);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(positions[i], i + 1);
}

TEST_F(BridgeTest, AWindowCallAfterAJoinedWorkerIsNotOverwrittenByItsQueuedCalls) {
    std::thread([&] {
        bridge().SetPercentText("37%");
        bridge().SetProgress(37);
    }).join();
    // As Stop does after ending the sender: the display returns to its start-up look.
    bridge().SetProgress(0);
    bridge().SetPercentText("0%");
    // The worker's calls were queued before this task: once it has run, they have too.
    ASSERT_TRUE(RunPostedTask());
    EXPECT_EQ(Progress(), 0);
    EXPECT_EQ(PercentText(), "0%");
}

TEST_F(BridgeTest, TargetIndexFollowsTheEditTextAndTypingSelectsNothing) {
    auto* target = Control<QComboBox>(dialog(), "targetCombo");
    target->setEnabled(true);
    target->setCurrentIndex(2);
    EXPECT_EQ(bridge().GetTargetIndex(), 2);
    target->lineEdit()->selectAll();
    QTest::keyClicks(target->lineEdit(), "Pan");
    EXPECT_EQ(bridge().GetTargetIndex(), -1);
    int from_sender = 0;
    std::thread([&] { from_sender = bridge().GetTargetIndex(); }).join();
    EXPECT_EQ(from_sender, -1);
    QTest::keyClicks(target->lineEdit(), "el");
    EXPECT_EQ(bridge().GetTargetIndex(), 1);
    std::thread([&] { from_sender = bridge().GetTargetIndex(); }).join();
    EXPECT_EQ(from_sender, 1);
    QTest::keyClicks(target->lineEdit(), "s");
    EXPECT_EQ(bridge().GetTargetIndex(), -1);
    EXPECT_EQ(target->count(), 3);
}

TEST_F(BridgeTest, PortAndCalibrationTextsAreWhatWasTyped) {
    auto* ports = Control<QComboBox>(dialog(), "portCombo");
    ports->setEditText("/dev/ttyUSB7");
    auto* calibration = Control<QLineEdit>(dialog(), "calibrationField");
    calibration->setEnabled(true);
    QTest::keyClicks(calibration, "-3.25");
    EXPECT_EQ(bridge().GetPortText(), "/dev/ttyUSB7");
    EXPECT_EQ(bridge().GetCalibrationText(), "-3.25");
}

struct IconCase {
    MessageIcon icon;
    QMessageBox::Icon shown;
};

TEST_F(BridgeTest, WindowThreadBoxesAreModalToTheDialogWithCaptionIconAndDetail) {
    const IconCase cases[] = {{MessageIcon::WarningIcon, QMessageBox::Warning},
                              {MessageIcon::StopIcon, QMessageBox::Critical},
                              {MessageIcon::NoIcon, QMessageBox::NoIcon}};
    for (const IconCase& c : cases) {
        bridge().ShowMessage("Fail to open serial port!", c.icon, "/dev/ttyS9: no such file.");
    }
    ASSERT_EQ(boxes_.boxes().size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        const ShownBox& box = boxes_.boxes()[i];
        EXPECT_EQ(box.icon, cases[i].shown);
        EXPECT_EQ(box.text, "Fail to open serial port!");
        EXPECT_EQ(box.detail, "/dev/ttyS9: no such file.");
        EXPECT_EQ(box.caption, QCoreApplication::applicationName());
        EXPECT_TRUE(box.owned);
        EXPECT_EQ(box.modality, Qt::WindowModal);
    }
}

// The receive thread asks for "Done" and reads on; its box stands in front of a dialog that
// stays usable, and the box asked for next opens only once the first is dismissed.
TEST_F(BridgeTest, WorkerBoxesWaitNobodyAndOpenOneAtATime) {
    boxes_.hold_worker_boxes = true;
    std::atomic<bool> followed{false};
    std::thread::id followed_on;
    std::thread receive([&] {
        bridge().SetPercentText("100%");
        bridge().ShowMessage("Done", MessageIcon::WarningIcon, {},
                             AfterBox{0ms, [&] {
                                          followed_on = std::this_thread::get_id();
                                          followed = true;
                                      }});
        bridge().ShowMessage("Caribration Done", MessageIcon::WarningIcon, {});
    });
    receive.join();  // returned with both boxes still to come
    ASSERT_TRUE(boxes_.WaitForBox("Done"));
    const ShownBox& box = boxes_.boxes().back();
    EXPECT_TRUE(box.owned);  // in front of the dialog, which stays usable
    EXPECT_EQ(box.modality, Qt::NonModal);
    EXPECT_EQ(box.icon, QMessageBox::Warning);
    EXPECT_EQ(PercentText(), "100%");  // the worker's earlier call came first

    // The dialog still answers: Get clears the temperature display field.
    auto* temperature = Control<QLineEdit>(dialog(), "temperatureField");
    temperature->setText("20.0");
    Click(dialog(), "getButton");
    EXPECT_EQ(temperature->text(), "");
    EXPECT_EQ(boxes_.texts(), std::vector<QString>{"Done"}) << "the second box did not wait";
    EXPECT_FALSE(followed);

    EXPECT_EQ(boxes_.DismissWorkerBoxes(), 1);
    ASSERT_TRUE(boxes_.WaitForBox("Caribration Done"));
    EXPECT_EQ(boxes_.OpenWorkerBoxCount(), 1);
    EXPECT_TRUE(WaitUntil([&] { return followed.load(); }));
    EXPECT_EQ(followed_on, std::this_thread::get_id()) << "not on the window's thread";
    EXPECT_EQ(boxes_.DismissWorkerBoxes(), 1);
}

// The window going away: the box that is up closes, the one waiting never opens, and what
// follows a box never runs.
TEST_F(BridgeTest, ClosingTheWorkerBoxesDropsTheQueueAndWhatFollows) {
    boxes_.hold_worker_boxes = true;
    bool followed = false;
    std::thread([&] {
        bridge().ShowMessage("Done", MessageIcon::WarningIcon, {},
                             AfterBox{0ms, [&] { followed = true; }});
        bridge().ShowMessage("Caribration Done", MessageIcon::WarningIcon, {});
    }).join();
    ASSERT_TRUE(boxes_.WaitForBox("Done"));
    static_cast<DialogBridge&>(dialog_->bridge()).CloseWorkerBoxes();
    EXPECT_EQ(boxes_.OpenWorkerBoxCount(), 0);
    ASSERT_TRUE(RunPostedTask());  // after anything the worker queued
    EXPECT_EQ(boxes_.texts(), std::vector<QString>{"Done"});
    EXPECT_FALSE(followed);
}

// The order of worker calls and posted tasks, checked the same way on the Win32 dialog
// (tests/win32_bridge).
TEST_F(BridgeTest, PostedTasksRunLaterOnTheWindowThreadAfterTheWorkersEarlierCalls) {
    tellwick::testing::PostedTasksRunLaterAfterTheWorkersEarlierCalls(*this);
}

TEST_F(BridgeTest, APostedTaskNeverRunsInsideAWindowThreadOperation) {
    tellwick::testing::APostedTaskNeverRunsInsideAWindowThreadOperation(*this);
}

TEST_F(BridgeTest, APostedTaskWaitsUntilAWindowThreadBoxHasReturned) {
    tellwick::testing::APostedTaskWaitsUntilAWindowThreadBoxHasReturned(*this);
}

TEST_F(BridgeTest, TheUpdateTimerIsArmedReplacedAndStopped) {
    auto* timer = dialog().findChild<QTimer*>("updateTimer");
    ASSERT_NE(timer, nullptr);
    EXPECT_FALSE(timer->isActive());
    bridge().StartUpdateTimer(10);
    EXPECT_TRUE(timer->isActive());
    EXPECT_EQ(timer->interval(), 10);
    bridge().StartUpdateTimer(500);
    EXPECT_EQ(timer->interval(), 500);
    bridge().StopUpdateTimer();
    EXPECT_FALSE(timer->isActive());
}

// The open-file button asks the chooser, on the window thread, for the tool's own filter; a
// worker thread is never shown a chooser.
TEST_F(BridgeTest, OpenFileAsksTheChooserForBinFilesOnTheWindowThreadOnly) {
    struct Asked {
        std::string label;
        std::string pattern;
        bool on_window_thread;
    };
    std::vector<Asked> asked;
    SetFileChooserHookForTesting([&](std::string_view label, std::string_view pattern) {
        asked.push_back({std::string(label), std::string(pattern), OnWindowThread()});
        return std::optional<std::string>();  // the person cancels
    });
    bridge().ApplyControls(ControlEvent::PortOpened);
    Click(dialog(), "openFileButton");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].label, "bin file(*.bin)");
    EXPECT_EQ(asked[0].pattern, "*.bin");
    EXPECT_TRUE(asked[0].on_window_thread);

    std::optional<std::string> from_worker = "not asked yet";
    std::thread([&] { from_worker = bridge().ChooseOpenFile("bin file(*.bin)", "*.bin"); }).join();
    EXPECT_EQ(from_worker, std::nullopt);
    EXPECT_EQ(asked.size(), 1u);
    SetFileChooserHookForTesting({});
}

}  // namespace
}  // namespace tellwick::ui::testing
