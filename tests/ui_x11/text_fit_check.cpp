// Under a real X server and window manager (run by x_harness.py, once per scale factor and
// font): no caption, entry or label of the dialog is clipped. Each text is measured in its
// control's own font and compared with the room the style leaves for it in the control.
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionFrame>
#include <QStyleOptionGroupBox>
#include <QTest>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>

#include "../ui/ui_test_support.h"
#include "core/worker_stop.h"
#include "support/child_process.h"
#include "ui/qt/sorted_combo.h"

namespace tellwick::ui::testing {
namespace {

using namespace std::chrono_literals;

// How long a window is given to be shown and activated by the window manager.
constexpr int kWindowWaitMs = 30000;

// A line edit keeps 2 pixels either side of its text; the cursor takes one more.
constexpr int kLineEditMargin = 2;

int TextWidth(const QWidget& control, const QString& text) {
    return QFontMetrics(control.font()).horizontalAdvance(text);
}

// The room a line edit leaves for text, as it computes it when painting.
QRect LineEditTextRoom(const QLineEdit& edit) {
    QStyleOptionFrame option;
    option.initFrom(&edit);
    option.rect = edit.rect();
    option.lineWidth = edit.hasFrame()
                           ? edit.style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, &edit)
                           : 0;
    option.midLineWidth = 0;
    option.state |= QStyle::State_Sunken;
    QRect room = edit.style()->subElementRect(QStyle::SE_LineEditContents, &option, &edit);
    const QMargins margins = edit.textMargins();
    return room.adjusted(margins.left() + kLineEditMargin, margins.top(),
                         -margins.right() - kLineEditMargin - 1, -margins.bottom());
}

void ExpectLineEditShowsWhole(const QLineEdit& edit, const QString& text, const char* what) {
    const QRect room = LineEditTextRoom(edit);
    EXPECT_LE(TextWidth(edit, text), room.width())
        << what << ": \"" << text.toStdString() << "\" in " << room.width() << " px";
    EXPECT_LE(QFontMetrics(edit.font()).height(), edit.height()) << what;
}

struct FrameExtents {
    int left = 0, right = 0, top = 0, bottom = 0;
};

// The frame that the window manager put around X window `window` (_NET_FRAME_EXTENTS, as xprop
// reads it), or nothing while it has put none.
std::optional<FrameExtents> FrameExtentsOf(WId window) {
    tellwick::testing::ChildProcess xprop("/usr/bin/xprop",
                                          {"-id", std::to_string(window), "_NET_FRAME_EXTENTS"});
    const auto result = xprop.Wait(10s);
    FrameExtents e;
    if (!result || result->exit_code != 0 ||
        std::sscanf(result->out.c_str(), "_NET_FRAME_EXTENTS(CARDINAL) = %d, %d, %d, %d", &e.left,
                    &e.right, &e.top, &e.bottom) != 4 ||
        e.top == 0)
        return std::nullopt;
    return e;
}

class TextFit : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        EnsureApplication();
        // A desktop with a larger system font gives the application that font.
        if (const int points = qEnvironmentVariableIntValue("TEXT_FIT_FONT_POINTS"); points > 0) {
            QFont font = QApplication::font();
            font.setPointSize(points);
            QApplication::setFont(font);
        }
    }

    void SetUp() override {
        dialog_ = MakeShownDialog();
        // Qt's default bound of 5 s is too short on a loaded machine with a window manager.
        EXPECT_TRUE(QTest::qWaitForWindowActive(dialog_.get(), kWindowWaitMs));
    }

    void TearDown() override {
        // The whole window with the window manager's frame, for a person to look at.
        const QString dir = qEnvironmentVariable("TEXT_FIT_SCREENSHOT_DIR");
        if (!dir.isEmpty() && dialog_) {
            QDir().mkpath(dir);
            // The dialog and any box in front of it.
            QRect frame = dialog_->frameGeometry();
            for (QWidget* window : QApplication::topLevelWidgets()) {
                if (window->isVisible())
                    frame |= window->frameGeometry();
            }
            const QString name =
                QString::fromUtf8(::testing::UnitTest::GetInstance()->current_test_info()->name());
            dialog_->screen()
                ->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height())
                .save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
        }
    }

    std::unique_ptr<CTellwickDlg> dialog_;
    BoxRecorder boxes_;
};

TEST_F(TextFit, ButtonCaptionsFit) {
    for (QPushButton* button : dialog_->findChildren<QPushButton*>()) {
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = button->text();
        const QRect room =
            button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
        EXPECT_LE(TextWidth(*button, button->text()), room.width())
            << button->text().toStdString() << " in " << room.width() << " px";
        EXPECT_LE(QFontMetrics(button->font()).height(), room.height())
            << button->text().toStdString();
    }
}

TEST_F(TextFit, LabelsFitWithEveryTextTheyShow) {
    auto* temperature = Control<QLabel>(*dialog_, "temperatureLabel");
    EXPECT_LE(TextWidth(*temperature, temperature->text()), temperature->contentsRect().width());
    auto* percent = Control<QLabel>(*dialog_, "percentLabel");
    for (const char* text : {"0%", "37%", "100%"}) {
        dialog_->bridge().SetPercentText(text);
        EXPECT_LE(TextWidth(*percent, percent->text()), percent->contentsRect().width()) << text;
    }
    auto* status = Control<QLabel>(*dialog_, "statusPane");
    for (const char* text :
         {"Open serial port", "Close Serial Port", "Get version", "Caribrate temperature",
          "File Size: 2310720bytes", "Start to program", "programing"}) {
        dialog_->bridge().SetStatusText(text);
        EXPECT_LE(TextWidth(*status, status->text()), status->contentsRect().width()) << text;
        EXPECT_LE(QFontMetrics(status->font()).height(), status->contentsRect().height());
    }
    for (QGroupBox* group : dialog_->findChildren<QGroupBox*>()) {
        QStyleOptionGroupBox option;
        option.initFrom(group);
        option.text = group->title();
        option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
        option.textAlignment = group->alignment();
        const QRect room = group->style()->subControlRect(QStyle::CC_GroupBox, &option,
                                                          QStyle::SC_GroupBoxLabel, group);
        EXPECT_LE(TextWidth(*group, group->title()), room.width()) << group->title().toStdString();
    }
}

TEST_F(TextFit, EveryTargetAndFieldValueFits) {
    auto* target = Control<QComboBox>(*dialog_, "targetCombo");
    target->setEnabled(true);
    for (int i = 0; i < target->count(); ++i) {
        target->setCurrentIndex(i);
        ExpectLineEditShowsWhole(*target->lineEdit(), target->itemText(i), "target");
    }
    ExpectLineEditShowsWhole(*Control<QLineEdit>(*dialog_, "versionField"), "255.255.255",
                             "version");
    ExpectLineEditShowsWhole(*Control<QLineEdit>(*dialog_, "calibrationField"), "-40.5",
                             "temperature to send");
    ExpectLineEditShowsWhole(*Control<QLineEdit>(*dialog_, "temperatureField"), "-40.0",
                             "temperature read");
}

TEST_F(TextFit, ALongPortPathShowsItsEndAndTheWholePathAsATooltip) {
    auto* ports = Control<QComboBox>(*dialog_, "portCombo");
    const QString path =
        QStringLiteral("/dev/serial/by-id/usb-Bench_Serial_Adapter_A50285BI-if00-port0");
    ports->setCurrentIndex(AddSortedEntry(*ports, path));
    QLineEdit& edit = *ports->lineEdit();
    EXPECT_EQ(edit.cursorPosition(), path.size());
    // The field has scrolled to the path's end: the device's name is what shows. (A line edit
    // scrolls as it paints.)
    edit.repaint();
    const QRect room = LineEditTextRoom(edit);
    EXPECT_EQ(edit.cursorPositionAt(QPoint(room.right(), room.center().y())), path.size());
    EXPECT_GT(edit.cursorPositionAt(QPoint(room.left(), room.center().y())), 0);
    EXPECT_EQ(ports->toolTip(), path);
}

TEST_F(TextFit, TheDoneBoxShowsItsCaptionWhole) {
    boxes_.hold_worker_boxes = true;
    std::jthread receive([&](std::stop_token stop) {
        ScopedStopToken scope(stop);
        dialog_->bridge().ShowMessage("Done", MessageIcon::WarningIcon, {});
    });
    ASSERT_TRUE(boxes_.WaitForBox("Done"));
    QMessageBox& box = *boxes_.boxes().back().box;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box, kWindowWaitMs));
    // The window manager's title bar: as high as its buttons are wide, and it has at most
    // four of them besides the caption (menu, minimise, maximise, close). The frame is read
    // from the window manager's own word on the window: Qt's frame geometry is a copy that
    // on a loaded machine may miss the frame coming and stay without it.
    std::optional<FrameExtents> frame;
    ASSERT_TRUE(WaitUntil([&] { return (frame = FrameExtentsOf(box.winId())).has_value(); }, 30s));
    const int title_bar = frame->top + frame->bottom;
    QFont caption_font = box.font();
    caption_font.setBold(true);
    const int caption = QFontMetrics(caption_font).horizontalAdvance(box.windowTitle());
    EXPECT_GE(box.width() + frame->left + frame->right, caption + 4 * title_bar)
        << "caption " << caption << " px, title bar " << title_bar << " px";
    receive.request_stop();
}

}  // namespace
}  // namespace tellwick::ui::testing
