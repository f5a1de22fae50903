// The window bridge on the dialog: control availability, texts, the progress display, the
// order and the threads of calls, message boxes, the timer and the user's choices.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <map>
#include <string>
#include <thread>

#include "core/worker_stop.h"
#include "dialog/dialog_template.h"
#include "ui/qt/file_chooser.h"
#include "ui_test_support.h"

namespace tellwick::ui::testing {
namespace {

using namespace std::chrono_literals;

class BridgeTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { EnsureApplication(); }
    void SetUp() override { dialog_ = MakeShownDialog(); }
    WindowBridge& bridge() { return dialog_->bridge(); }
    QWidget& dialog() { return *dialog_; }
    QString StatusText() { return Control<QLabel>(dialog(), "statusPane")->text(); }
    QString PercentText() { return Control<QLabel>(dialog(), "percentLabel")->text(); }
    int Progress() { return Control<QProgressBar>(dialog(), "progressBar")->value(); }

    BoxRecorder boxes_;
    std::unique_ptr<CTellwickDlg> dialog_;
};

// The availability table: '1' on, '0' off, '.' unchanged. Columns: start-up, PortOpened,
// PortClosed, UpdateStarted, UpdateStopped, UpdateDone.
const std::map<std::string, std::string> kAvailability{
    {"openButton", "101..."},       {"portCombo", "101.0."},        {"closeButton", "010..."},
    {"versionButton", "010011"},    {"versionField", "010011"},     {"openFileButton", "010011"},
    {"imagePathField", "010011"},   {"startButton", "010011"},      {"targetCombo", "010011"},
    {"stopButton", "010..."},       {"calibrationField", "010011"}, {"caribrateButton", "010011"},
    {"temperatureField", "......"}, {"getButton", "......"},        {"progressBar", "......"},
    {"percentLabel", "......"},
};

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
    QTest::qWait(50);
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

TEST_F(BridgeTest, WorkerBoxLeavesTheDialogUsableAndItsWorkerWaitsForOk) {
    boxes_.hold_worker_boxes = true;
    std::atomic<bool> returned{false};
    std::thread receive([&] {
        bridge().SetPercentText("100%");
        bridge().ShowMessage("Done", MessageIcon::WarningIcon, {});
        returned = true;
    });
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
    QTest::qWait(100);
    EXPECT_FALSE(returned);

    EXPECT_EQ(boxes_.DismissWorkerBoxes(), 1);
    EXPECT_TRUE(WaitUntil([&] { return returned.load(); }));
    receive.join();
}

TEST_F(BridgeTest, AStopRequestEndsAWorkersWaitAndClosesItsBox) {
    boxes_.hold_worker_boxes = true;
    std::atomic<bool> returned{false};
    std::jthread receive([&](std::stop_token stop) {
        ScopedStopToken scope(stop);
        bridge().ShowMessage("Caribration Done", MessageIcon::WarningIcon, {});
        returned = true;
    });
    ASSERT_TRUE(boxes_.WaitForBox("Caribration Done"));
    QTest::qWait(50);
    EXPECT_FALSE(returned);
    receive.request_stop();
    receive.join();  // must not need the window thread
    EXPECT_TRUE(returned);
    EXPECT_TRUE(WaitUntil([&] { return boxes_.OpenWorkerBoxCount() == 0; }));
}

TEST_F(BridgeTest, AStopBeforeTheBoxOpensShowsNoBox) {
    std::jthread receive([&](std::stop_token stop) {
        ScopedStopToken scope(stop);
        bridge().ShowMessage("Done", MessageIcon::WarningIcon, {});
    });
    receive.request_stop();
    receive.join();  // the window thread has run nothing yet
    QTest::qWait(50);
    EXPECT_TRUE(boxes_.boxes().empty());
}

TEST_F(BridgeTest, PostedTasksRunLaterOnTheWindowThreadAfterTheWorkersEarlierCalls) {
    QString seen;
    bool on_window_thread = false;
    std::thread receive([&] {
        bridge().SetPercentText("5%");
        bridge().PostToOwner([&] {
            seen = PercentText();
            on_window_thread = QThread::currentThread() == dialog().thread();
        });
    });
    receive.join();
    EXPECT_TRUE(seen.isEmpty());
    ASSERT_TRUE(WaitUntil([&] { return !seen.isEmpty(); }));
    EXPECT_EQ(seen, "5%");
    EXPECT_TRUE(on_window_thread);

    bool ran = false;
    bridge().PostToOwner([&] { ran = true; });
    EXPECT_FALSE(ran);  // never at once, even from the window thread
    EXPECT_TRUE(WaitUntil([&] { return ran; }));
}

// A task posted by a worker (closing a lost port) must not run in the middle of an operation
// of the window's thread, such as Stop, between two of its bridge calls.
TEST_F(BridgeTest, APostedTaskNeverRunsInsideAWindowThreadOperation) {
    std::vector<std::string> order;
    std::thread receive([&] {
        bridge().SetPercentText("5%");
        bridge().PostToOwner([&] { order.push_back("posted task"); });
    });
    receive.join();  // the task waits in the window thread's queue, which is held meanwhile

    order.push_back("operation begins");
    bridge().SetStatusText("Stop");
    bridge().ApplyControls(ControlEvent::UpdateStopped);
    order.push_back("operation ends");
    EXPECT_EQ(PercentText(), "5%");  // the worker's display calls still come first

    ASSERT_TRUE(WaitUntil([&] { return order.size() == 3; }));
    EXPECT_EQ(order,
              (std::vector<std::string>{"operation begins", "operation ends", "posted task"}));
}

// Nor inside the event loop of a box that an operation shows and waits for.
TEST_F(BridgeTest, APostedTaskWaitsUntilAWindowThreadBoxHasReturned) {
    std::vector<std::string> order;
    std::thread([&] { bridge().PostToOwner([&] { order.push_back("posted task"); }); }).join();
    bridge().ShowMessage("Please choose program file", MessageIcon::WarningIcon, {});
    order.push_back("box returned");
    ASSERT_EQ(boxes_.texts(), std::vector<QString>{"Please choose program file"});
    ASSERT_TRUE(WaitUntil([&] { return order.size() == 2; }));
    EXPECT_EQ(order, (std::vector<std::string>{"box returned", "posted task"}));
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

TEST_F(BridgeTest, ChooserAnswersThroughTheTestHook) {
    SetFileChooserHookForTesting([](std::string_view label, std::string_view pattern) {
        EXPECT_NE(label.find("bin"), std::string_view::npos);
        EXPECT_EQ(pattern, "*.bin");
        return std::optional<std::string>("/tmp/chosen.bin");
    });
    EXPECT_EQ(bridge().ChooseOpenFile("bin file(*.bin)", "*.bin"), "/tmp/chosen.bin");
    SetFileChooserHookForTesting({});
}

}  // namespace
}  // namespace tellwick::ui::testing
