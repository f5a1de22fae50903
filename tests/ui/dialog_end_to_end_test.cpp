// The real dialog driven by its buttons against the simulated device on a pseudo-terminal:
// an update, the service functions, and closing in the middle of an update.
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "devsim/pty_device.h"
#include "dialog/dialog_commands.h"
#include "engine/tellwick_engine.h"
#include "protocol/commands.h"
#include "support/test_image.h"
#include "ui/qt/file_chooser.h"
#include "ui_test_support.h"

namespace tellwick::ui::testing {
namespace {

using namespace std::chrono_literals;

constexpr auto kWait = 60s;  // generous: only a broken path takes this long

using tellwick::testing::TestImage;

// Which controls are available: the start-up state, and what UpdateStarted leaves.
const std::vector<std::string> kTableControls{
    "openButton",       "portCombo",       "closeButton",      "versionButton", "versionField",
    "openFileButton",   "imagePathField",  "startButton",      "targetCombo",   "stopButton",
    "calibrationField", "caribrateButton", "temperatureField", "getButton"};

class DialogEndToEnd : public ::testing::Test {
protected:
    static void SetUpTestSuite() { EnsureApplication(); }

    void SetUp() override {
        device_ = std::make_unique<devsim::PtyDevice>();
        dialog_ = MakeShownDialog(clock_);
        // Qt starts threads of its own for the first window it shows; the tool's are counted
        // from here.
        threads_before_ = ThreadCount();
        QObject::connect(Control<QProgressBar>(*dialog_, "progressBar"),
                         &QProgressBar::valueChanged, [this](int v) { positions_.push_back(v); });
    }

    void TearDown() override {
        SetFileChooserHookForTesting({});
        dialog_.reset();
        device_.reset();
    }

    QString Status() { return Control<QLabel>(*dialog_, "statusPane")->text(); }
    QString Percent() { return Control<QLabel>(*dialog_, "percentLabel")->text(); }
    int Progress() { return Control<QProgressBar>(*dialog_, "progressBar")->value(); }

    std::vector<std::string> Available() {
        std::vector<std::string> on;
        for (const std::string& name : kTableControls) {
            if (Control<QWidget>(*dialog_, name.c_str())->isEnabled())
                on.push_back(name);
        }
        return on;
    }

    void OpenDevicePort() {
        auto* ports = Control<QComboBox>(*dialog_, "portCombo");
        ports->setFocus();
        ports->lineEdit()->selectAll();
        QTest::keyClicks(ports->lineEdit(), QString::fromStdString(device_->path()));
        Click(*dialog_, "openButton");
        ASSERT_EQ(Status(), "Open serial port") << device_->path();
        ASSERT_TRUE(dialog_->engine().link().IsOpen());
    }

    void LoadImage(const std::vector<std::uint8_t>& bytes) {
        ASSERT_TRUE(temp_dir_.isValid());
        const QString path = temp_dir_.filePath(QStringLiteral("firmware.bin"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
        file.close();
        SetFileChooserHookForTesting(
            [path](std::string_view, std::string_view) { return path.toStdString(); });
        Click(*dialog_, "openFileButton");
        EXPECT_EQ(Status(), QStringLiteral("File Size: %1bytes").arg(bytes.size()));
        EXPECT_EQ(Control<QLineEdit>(*dialog_, "imagePathField")->text(), path);
    }

    // The line goes away (the device is gone) while the window thread handles no events: the
    // receive thread posts the loss to the window and ends, and the task waits in the queue.
    void LoseTheLineWhileTheWindowThreadIsHeld() {
        device_.reset();
        const int with_receive_thread = ThreadCount();
        // Not processing events meanwhile: the window thread is held.
        ASSERT_TRUE(
            tellwick::testing::WaitFor([&] { return ThreadCount() < with_receive_thread; }, kWait))
            << ThreadNames();
    }

    // The loss's box, once shown. A sender that met the dead line first may have failed the
    // update before it; its box then comes first, since boxes come in order.
    QString LossBox() const {
        for (const ShownBox& b : boxes_.boxes()) {
            if (b.text.endsWith(" was lost."))
                return b.text;
        }
        return {};
    }

    void ExpectTheLossLeftTheStartUpState() {
        ASSERT_TRUE(WaitUntil([&] { return !LossBox().isEmpty(); }, kWait));
        EXPECT_LE(boxes_.boxes().size(), 2u);
        EXPECT_FALSE(dialog_->engine().link().IsOpen());
        EXPECT_FALSE(dialog_->engine().update().sender_running());
        EXPECT_EQ(
            (std::vector<std::string>{"openButton", "portCombo", "temperatureField", "getButton"}),
            Available());
        EXPECT_FALSE(dialog_->findChild<QTimer*>("updateTimer")->isActive());
        EXPECT_EQ(Status().toStdString(), LossBox().toStdString());
    }

    void StartAndWaitForProgramming() {
        Click(*dialog_, "startButton");
        ASSERT_TRUE(WaitUntil([&] { return Progress() > 0; }, kWait));
    }

    ScaledClock clock_{20.0};
    BoxRecorder boxes_;
    QTemporaryDir temp_dir_;
    std::unique_ptr<devsim::PtyDevice> device_;
    std::unique_ptr<CTellwickDlg> dialog_;
    std::vector<int> positions_;
    int threads_before_ = 0;
};

TEST_F(DialogEndToEnd, AnUpdateThroughTheButtonsDeliversTheImageExactly) {
    const std::vector<std::uint8_t> image = TestImage(5000);
    ASSERT_NO_FATAL_FAILURE(OpenDevicePort());
    ASSERT_NO_FATAL_FAILURE(LoadImage(image));
    Control<QComboBox>(*dialog_, "targetCombo")->setCurrentIndex(1);  // "Panel"
    boxes_.hold_worker_boxes = true;

    Click(*dialog_, "startButton");
    EXPECT_EQ(
        (std::vector<std::string>{"closeButton", "stopButton", "temperatureField", "getButton"}),
        Available());
    ASSERT_TRUE(boxes_.WaitForBox("Done", kWait));

    // While the box is open: "100%", and the dialog still answers.
    EXPECT_EQ(Percent(), "100%");
    EXPECT_EQ(Progress(), 100);
    EXPECT_TRUE(boxes_.boxes().back().owned && boxes_.boxes().back().worker);
    auto* temperature = Control<QLineEdit>(*dialog_, "temperatureField");
    temperature->setText("x");
    Click(*dialog_, "getButton");
    EXPECT_EQ(temperature->text(), "");

    const std::optional<devsim::UpdateSummary> summary = device_->WaitForUpdate(kWait);
    ASSERT_TRUE(summary.has_value());
    EXPECT_EQ(summary->target, kTargetPanel);
    EXPECT_EQ(summary->image_size, image.size());
    EXPECT_TRUE(summary->image == image);
    EXPECT_EQ(summary->violations, 0u);

    // The update timer shows the phase Done while the box is open.
    EXPECT_TRUE(WaitUntil([&] { return Status() == "Done"; }, kWait));
    EXPECT_EQ(boxes_.DismissWorkerBoxes(), 1);
    ASSERT_TRUE(WaitUntil([&] { return Progress() == 0 && Percent() == "0%"; }, kWait));
    EXPECT_FALSE(dialog_->engine().update().running());

    // The bar moved forward only, reached 100 and then returned to 0.
    ASSERT_GE(positions_.size(), 3u);
    for (std::size_t i = 1; i + 1 < positions_.size(); ++i) {
        EXPECT_GT(positions_[i], positions_[i - 1]);
    }
    EXPECT_EQ(positions_[positions_.size() - 2], 100);
    EXPECT_EQ(positions_.back(), 0);

    // After the update the controls are released again, Stop among them; Stop changes nothing.
    EXPECT_EQ(Available().size(), kTableControls.size() - 2);  // all but Open and the port
    Click(*dialog_, "stopButton");
    EXPECT_EQ(Status(), "Done");
    EXPECT_EQ(Percent(), "0%");
}

TEST_F(DialogEndToEnd, VersionCaribrateAndGetThroughTheButtons) {
    ASSERT_NO_FATAL_FAILURE(OpenDevicePort());

    Click(*dialog_, "versionButton");
    EXPECT_EQ(Status(), "Get version");
    auto* version = Control<QLineEdit>(*dialog_, "versionField");
    EXPECT_TRUE(WaitUntil([&] { return version->text() == "1.2.10"; }, kWait));

    auto* calibration = Control<QLineEdit>(*dialog_, "calibrationField");
    calibration->setFocus();
    QTest::keyClicks(calibration, "21.5");
    Click(*dialog_, "caribrateButton");
    EXPECT_EQ(Status(), "Caribrate temperature");
    ASSERT_TRUE(boxes_.WaitForBox("Caribration Done", kWait));
    EXPECT_TRUE(boxes_.boxes().back().owned && boxes_.boxes().back().worker);
    EXPECT_EQ(device_->last_calibration(), 21.5f);

    auto* temperature = Control<QLineEdit>(*dialog_, "temperatureField");
    Click(*dialog_, "getButton");
    EXPECT_TRUE(WaitUntil([&] { return temperature->text() == "25.5"; }, kWait));
}

TEST_F(DialogEndToEnd, CloseDuringAnUpdateAsksThenLeavesTheStartUpState) {
    ASSERT_NO_FATAL_FAILURE(OpenDevicePort());
    ASSERT_NO_FATAL_FAILURE(LoadImage(TestImage(200000)));
    ASSERT_NO_FATAL_FAILURE(StartAndWaitForProgramming());

    boxes_.question_answer = QMessageBox::No;
    Click(*dialog_, "closeButton");
    ASSERT_EQ(boxes_.boxes().size(), 1u);
    EXPECT_EQ(boxes_.boxes()[0].text, "An update is running.");
    EXPECT_TRUE(dialog_->engine().link().IsOpen());
    const int shown = Progress();
    EXPECT_TRUE(WaitUntil([&] { return Progress() > shown; }, kWait));  // still updating

    boxes_.question_answer = QMessageBox::Yes;
    Click(*dialog_, "closeButton");
    EXPECT_EQ(boxes_.boxes().size(), 2u);
    EXPECT_EQ(Status(), kAbandonedText);
    EXPECT_FALSE(dialog_->engine().update().sender_running());
    EXPECT_FALSE(dialog_->engine().link().IsOpen());
    // Nothing the sender queued before it ended may show: a task posted now runs after it.
    bool flushed = false;
    dialog_->bridge().PostToOwner([&] { flushed = true; });
    ASSERT_TRUE(WaitUntil([&] { return flushed; }, kWait));
    EXPECT_EQ(Progress(), 0);
    EXPECT_EQ(Percent(), "0%");
    EXPECT_EQ(
        (std::vector<std::string>{"openButton", "portCombo", "temperatureField", "getButton"}),
        Available());
    // No phase text after it: the update's timer has stopped with the update.
    EXPECT_FALSE(dialog_->findChild<QTimer*>("updateTimer")->isActive());
    QTest::qWait(600);
    EXPECT_EQ(Status(), kAbandonedText);
    EXPECT_FALSE(dialog::UpdateInProgress(dialog_->engine()));
}

// A device that never raises CTS holds the line under hardware flow control; here the
// terminal's output is suspended, which the kernel shows the same way. The sender's held write
// ends the update within the bound on a write, naming the port; Get (never disabled) gives up
// within the same bound and says so; the window is never held, and Close closes at once.
TEST_F(DialogEndToEnd, AHeldLineFreezesNeitherTheWindowNorClose) {
    const int line = ::open(device_->path().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(line, 0);
    ASSERT_NO_FATAL_FAILURE(OpenDevicePort());
    ASSERT_NO_FATAL_FAILURE(LoadImage(TestImage(200000)));
    ASSERT_NO_FATAL_FAILURE(StartAndWaitForProgramming());
    ASSERT_EQ(::tcflow(line, TCOOFF), 0);

    auto started = std::chrono::steady_clock::now();
    Click(*dialog_, "getButton");
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s) << "the window was held";
    const QString held = "The device is not taking data. " +
                         QString::fromStdString(device_->path()) + " took no data for";
    const auto shown = [&](const std::function<bool(const QString&)>& match) {
        for (const ShownBox& b : boxes_.boxes()) {
            if (match(b.text))
                return true;
        }
        return false;
    };
    ASSERT_TRUE(WaitUntil(
        [&] {
            return shown([](const QString& t) { return t == "The device is not taking data."; }) &&
                   shown([&](const QString& t) { return t.startsWith(held); });
        },
        kWait));
    EXPECT_FALSE(dialog_->engine().update().running());

    // The update has ended: Close asks nothing and closes the port at once.
    started = std::chrono::steady_clock::now();
    Click(*dialog_, "closeButton");
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s) << "Close waited for the line";
    EXPECT_EQ(Status(), "Close Serial Port");
    EXPECT_FALSE(dialog_->engine().update().sender_running());
    EXPECT_FALSE(dialog_->engine().link().IsOpen());
    ::tcflow(line, TCOON);
    ::close(line);
}

TEST_F(DialogEndToEnd, ClosingTheWindowDuringAnUpdateAsksAndHonoursTheAnswer) {
    ASSERT_NO_FATAL_FAILURE(OpenDevicePort());
    ASSERT_NO_FATAL_FAILURE(LoadImage(TestImage(200000)));
    ASSERT_NO_FATAL_FAILURE(StartAndWaitForProgramming());

    boxes_.question_answer = QMessageBox::No;
    dialog_->close();
    ASSERT_EQ(boxes_.boxes().size(), 1u);
    EXPECT_EQ(boxes_.boxes()[0].text, "An update is running.");
    EXPECT_TRUE(boxes_.boxes()[0].owned);
    EXPECT_TRUE(dialog_->isVisible());
    const int shown = Progress();
    EXPECT_TRUE(WaitUntil([&] { return Progress() > shown; }, kWait));  // still updating

    QTest::keyClick(dialog_.get(), Qt::Key_Escape);  // Escape asks the same
    EXPECT_EQ(boxes_.boxes().size(), 2u);
    EXPECT_TRUE(dialog_->isVisible());

    boxes_.question_answer = QMessageBox::Yes;
    dialog_->close();
    EXPECT_EQ(boxes_.boxes().size(), 3u);
    EXPECT_FALSE(dialog_->isVisible());
    EXPECT_FALSE(dialog_->engine().update().sender_running());
    EXPECT_FALSE(dialog_->engine().link().IsOpen());
    EXPECT_FALSE(dialog_->findChild<QTimer*>("updateTimer")->isActive());

    // Nothing more reaches the device once what was written before the close has drained,
    // and no thread of the tool is left.
    std::size_t frames = device_->HostFrames().size();
    EXPECT_TRUE(WaitUntil([&] {
        QTest::qWait(300);
        const std::size_t now = device_->HostFrames().size();
        return std::exchange(frames, now) == now;
    }));
    dialog_.reset();  // the device and its thread stay, as counted
    EXPECT_TRUE(WaitUntil([&] { return ThreadCount() <= threads_before_; }, 5s))
        << ThreadCount() << " threads, " << threads_before_ << " before: " << ThreadNames();
}

TEST_F(DialogEndToEnd, ClosingTheWindowWhileTheDoneBoxIsOpenEndsTheWaitingReceiveThread) {
    ASSERT_NO_FATAL_FAILURE(OpenDevicePort());
    ASSERT_NO_FATAL_FAILURE(LoadImage(TestImage(300)));
    boxes_.hold_worker_boxes = true;
    Click(*dialog_, "startButton");
    ASSERT_TRUE(boxes_.WaitForBox("Done", kWait));

    dialog_->close();  // the update is over: no question
    EXPECT_EQ(boxes_.texts(), std::vector<QString>{"Done"});
    EXPECT_FALSE(dialog_->isVisible());
    EXPECT_FALSE(dialog_->engine().link().IsOpen());
    EXPECT_TRUE(WaitUntil([&] { return boxes_.OpenWorkerBoxCount() == 0; }, 5s));
}

// The keyboard goes to the next step after Open, and after Start to a control on which a stray
// Enter or Space does nothing: the update goes on.
TEST_F(DialogEndToEnd, FocusFollowsTheStepsAndStrayKeysDoNotStopAnUpdate) {
    ASSERT_NO_FATAL_FAILURE(OpenDevicePort());
    EXPECT_EQ(dialog_->focusWidget(), Control<QWidget>(*dialog_, "openFileButton"));
    ASSERT_NO_FATAL_FAILURE(LoadImage(TestImage(200000)));
    ASSERT_NO_FATAL_FAILURE(StartAndWaitForProgramming());
    QWidget* focus = dialog_->focusWidget();
    ASSERT_NE(focus, nullptr);
    EXPECT_NE(focus, Control<QWidget>(*dialog_, "stopButton"));
    EXPECT_TRUE(focus->isEnabled());
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Space, Qt::Key_Enter}) {
        QTest::keyClick(focus, key);
    }
    const int shown = Progress();
    EXPECT_TRUE(WaitUntil([&] { return Progress() > shown; }, kWait));  // still updating
    EXPECT_TRUE(dialog_->engine().update().running());
    EXPECT_NE(Status(), "Stop");
    EXPECT_TRUE(dialog_->isVisible());
}

// Stop pressed while the loss of the line waits to be handled: Stop runs whole, then the port
// closes, and the window is left as after a Close.
TEST_F(DialogEndToEnd, StopPressedBeforeALostPortIsHandledEndsInTheStartUpState) {
    ASSERT_NO_FATAL_FAILURE(OpenDevicePort());
    ASSERT_NO_FATAL_FAILURE(LoadImage(TestImage(200000)));
    ASSERT_NO_FATAL_FAILURE(StartAndWaitForProgramming());
    ASSERT_NO_FATAL_FAILURE(LoseTheLineWhileTheWindowThreadIsHeld());
    Control<QPushButton>(*dialog_, "stopButton")->click();
    ExpectTheLossLeftTheStartUpState();
    EXPECT_EQ(Percent(), "0%");
}

// Start pressed then: no sender is left sending with no port, and nothing can start again
// until a port is opened.
TEST_F(DialogEndToEnd, StartPressedBeforeALostPortIsHandledLeavesNoSender) {
    ASSERT_NO_FATAL_FAILURE(OpenDevicePort());
    ASSERT_NO_FATAL_FAILURE(LoadImage(TestImage(2000)));
    ASSERT_NO_FATAL_FAILURE(LoseTheLineWhileTheWindowThreadIsHeld());
    Control<QPushButton>(*dialog_, "startButton")->click();
    ExpectTheLossLeftTheStartUpState();
}

TEST_F(DialogEndToEnd, DestroyingTheWindowMidUpdateStopsEveryThread) {
    ASSERT_NO_FATAL_FAILURE(OpenDevicePort());
    ASSERT_NO_FATAL_FAILURE(LoadImage(TestImage(200000)));
    ASSERT_NO_FATAL_FAILURE(StartAndWaitForProgramming());
    dialog_.reset();  // the device and its thread stay, as counted
    EXPECT_TRUE(WaitUntil([&] { return ThreadCount() <= threads_before_; }, 5s))
        << ThreadCount() << " threads, " << threads_before_ << " before: " << ThreadNames();
}

}  // namespace
}  // namespace tellwick::ui::testing
