// The main window as built: template 102, its start-up state, its keys and its combo boxes.
#include <QComboBox>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <map>
#include <string>

#include "dialog/dialog_template.h"
#include "ui/qt/dialog_units.h"
#include "ui/qt/sorted_combo.h"
#include "ui_test_support.h"

namespace tellwick::ui::testing {
namespace {

// Fixture for tests that build the whole dialog. The application is ensured once per suite, and
// each test gets its own BoxRecorder, so any message box the dialog raises is answered and
// recorded instead of blocking the test.
class DialogTest : public ::testing::Test {
protected:
    // Runs before the suite's first test, because no widget can be built until a QApplication
    // exists.
    static void SetUpTestSuite() { EnsureApplication(); }
    // Constructed before each test body and destroyed after it, so the message box hook covers
    // exactly one test.
    BoxRecorder boxes_;
};

// Dialog units to pixels: x and width in quarters of the average character width, y and
// height in eighths of the character height, each rounded to the nearest pixel.
TEST(DialogUnitsTest, ConvertsByTheBaseUnitsRoundingHalvesUp) {
    struct Case {
        DialogBaseUnits units;
        int x, y, width, height;
        QRect pixels;
    };
    // With base units 4x8 each dialog unit is exactly one pixel, so the first row checks the
    // identity case. The halves 10.5, 1.5, 7.5 and 423.5 all go up, which pins the rounding
    // direction.
    const Case cases[] = {
        {{4, 8}, 7, 7, 50, 14, QRect(7, 7, 50, 14)},       // one unit, one pixel
        {{6, 13}, 7, 7, 50, 14, QRect(11, 11, 75, 23)},    // 10.5 up, 11.375, 75, 22.75
        {{6, 13}, 1, 1, 2, 3, QRect(2, 2, 3, 5)},          // 1.5 up, 1.625, 3, 4.875
        {{7, 15}, 0, 4, 242, 246, QRect(0, 8, 424, 461)},  // 0, 7.5 up, 423.5 up, 461.25
        {{8, 16}, 10, 10, 1, 1, QRect(20, 20, 2, 2)},
    };
    // Each case checks both overloads: the size-only one must agree with the rectangle's size.
    for (const auto& c : cases) {
        // Labels any failure with the case's base units and position.
        SCOPED_TRACE(::testing::Message() << c.units.average_char_width << "x"
                                          << c.units.char_height << " " << c.x << "," << c.y);
        EXPECT_EQ(DialogUnitsToPixels(c.units, c.x, c.y, c.width, c.height), c.pixels);
        EXPECT_EQ(DialogUnitsToPixels(c.units, c.width, c.height), c.pixels.size());
    }
}

// In a font whose letters are all equally wide, the average width is that width.
TEST(DialogUnitsTest, AverageWidthOfAMonospacedFontIsItsLetterWidth) {
    // A QFont cannot be measured before the application exists.
    EnsureApplication();
    QFont mono(QStringLiteral("DejaVu Sans Mono"));
    mono.setPixelSize(20);
    const QFontMetrics metrics(mono);
    // When the family is not installed, Qt substitutes another font. QFontInfo reports the font
    // actually matched, so a proportional substitute skips the test instead of failing it.
    if (!QFontInfo(mono).fixedPitch())
        GTEST_SKIP() << "no fixed-pitch font installed";
    // In a fixed-pitch font every letter advances by the same amount, so the advance of 'W' equals
    // the average.
    EXPECT_EQ(BaseUnitsOf(mono).average_char_width, metrics.horizontalAdvance(QLatin1Char('W')));
}

TEST_F(DialogTest, BuildsTheTemplateControlsAtTheirPlacesInTabOrder) {
    // The dialog is exposed before any geometry is read, so positions are those of the laid-out
    // window.
    auto dialog = MakeShownDialog();
    EXPECT_EQ(dialog->windowTitle(), "Orlam wireless system update tools");
    // Expected pixels are computed from the dialog's own font, so the checks hold at any font
    // size.
    const DialogBaseUnits units = BaseUnitsOf(dialog->font());
    for (const TemplateControl& t : kDialogTemplate) {
        SCOPED_TRACE(t.object_name);
        auto* control = Control<QWidget>(*dialog, t.object_name);
        ASSERT_NE(control, nullptr);
        // The templateId property ties each widget back to its template entry; ControlById looks
        // controls up by it.
        EXPECT_EQ(control->property("templateId").toInt(), t.id);
        // A control may grow to the right where its text needs it, never shrink or move up.
        const QRect expected = DialogUnitsToPixels(units, t.x, t.y, t.width, t.height);
        EXPECT_GE(control->x(), expected.x());
        EXPECT_EQ(control->y(), expected.y());
        EXPECT_GE(control->width(), expected.width());
        // The height of a combo box is not compared; its position and width are checked like any
        // other control's.
        if (t.kind != ControlKind::ComboBox) {
            EXPECT_EQ(control->height(), expected.height());
        }
        // isVisible is true only when the control and all its ancestors are shown.
        EXPECT_TRUE(control->isVisible());
    }
    // The arrangement stays: what stands left of another control in the template still does,
    // and what a group holds stays inside it.
    for (const TemplateControl& a : kDialogTemplate) {
        // Every ordered pair of template entries is compared, including each entry with itself.
        const QRect placed_a = Control<QWidget>(*dialog, a.object_name)->geometry();
        for (const TemplateControl& b : kDialogTemplate) {
            const QRect placed_b = Control<QWidget>(*dialog, b.object_name)->geometry();
            if (a.kind != ControlKind::GroupBox && a.x + a.width <= b.x) {
                // right() is the last pixel column of a, so a control that grew for its text must
                // still stop at or before the first column of b.
                EXPECT_LE(placed_a.right(), placed_b.left())
                    << a.object_name << " " << b.object_name;
            }
            // Containment is judged in template units, but only a group box as b triggers the
            // pixel check below.
            const bool inside = a.x >= b.x && a.x + a.width <= b.x + b.width && a.y >= b.y &&
                                a.y + a.height <= b.y + b.height;
            if (b.kind == ControlKind::GroupBox && inside) {
                EXPECT_TRUE(placed_b.contains(placed_a)) << a.object_name << " " << b.object_name;
            }
        }
        // Growth to the right must never carry a control past the dialog's client area.
        EXPECT_TRUE(dialog->rect().contains(placed_a)) << a.object_name;
    }
    // Captions are compared letter for letter, spelling included.
    EXPECT_EQ(Control<QGroupBox>(*dialog, "serialPortGroup")->title(), "Serial Port");
    EXPECT_EQ(Control<QGroupBox>(*dialog, "updateGroup")->title(), "Update");
    EXPECT_EQ(Control<QLabel>(*dialog, "temperatureLabel")->text(), "Temperature");
    EXPECT_EQ(Control<QPushButton>(*dialog, "caribrateButton")->text(), "Caribrate");

    // The focus chain visits the tab stops in template order.
    std::vector<std::string> chain;
    // The focus chain is circular: the walk starts at openButton and stops when it comes back
    // there.
    QWidget* w = Control<QWidget>(*dialog, "openButton");
    do {
        // The chain also holds the dialog itself and the inner widgets of controls such as a
        // combo's line edit. The parent test keeps only the dialog's direct children, and the
        // policy test keeps only tab stops.
        if (w->parentWidget() == dialog.get() && (w->focusPolicy() & Qt::TabFocus)) {
            chain.push_back(w->objectName().toStdString());
        }
        w = w->nextInFocusChain();
    } while (w != Control<QWidget>(*dialog, "openButton"));
    // Labels and group boxes take no tab focus, so they are absent from this list.
    const std::vector<std::string> expected_chain{
        "openButton",       "portCombo",       "closeButton",      "versionButton", "versionField",
        "openFileButton",   "imagePathField",  "startButton",      "targetCombo",   "stopButton",
        "calibrationField", "caribrateButton", "temperatureField", "getButton"};
    EXPECT_EQ(chain, expected_chain);
}

TEST_F(DialogTest, IsFixedInSizeWithoutMaximiseAndCarriesTheIcon) {
    auto dialog = MakeShownDialog();
    // 242 by 246 units is the template size of the whole dialog. With 7x15 base units this gives
    // 424 by 461 pixels, as in the unit table above.
    const QSize size = DialogUnitsToPixels(BaseUnitsOf(dialog->font()), 242, 246);
    EXPECT_EQ(dialog->size(), size);
    // Equal minimum and maximum sizes fix the window so that it cannot be resized.
    EXPECT_EQ(dialog->minimumSize(), size);
    EXPECT_EQ(dialog->maximumSize(), size);
    EXPECT_FALSE(dialog->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(dialog->windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(dialog->windowIcon().isNull());
    // The icon must yield a pixmap at both a small and a large size.
    EXPECT_FALSE(dialog->windowIcon().pixmap(16, 16).isNull());
    EXPECT_FALSE(dialog->windowIcon().pixmap(256, 256).isNull());
}

TEST_F(DialogTest, StartsWithBlankStatusEmptyBarAndMainBoard) {
    auto dialog = MakeShownDialog();
    auto* bar = Control<QStatusBar>(*dialog, "statusBar");
    // The status bar must span the full width along the dialog's bottom edge.
    EXPECT_EQ(bar->geometry().bottom(), dialog->rect().bottom());
    EXPECT_EQ(bar->width(), dialog->width());
    EXPECT_EQ(Control<QLabel>(*dialog, "statusPane")->text(), "");
    auto* progress = Control<QProgressBar>(*dialog, "progressBar");
    EXPECT_EQ(progress->value(), 0);
    EXPECT_EQ(progress->minimum(), 0);
    // With a 0 to 100 range the bar's value is itself the percentage that percentLabel shows.
    EXPECT_EQ(progress->maximum(), 100);
    EXPECT_EQ(Control<QLabel>(*dialog, "percentLabel")->text(), "0%");
    auto* target = Control<QComboBox>(*dialog, "targetCombo");
    ASSERT_EQ(target->count(), 3);
    EXPECT_EQ(target->itemText(0), "Main Board");
    EXPECT_EQ(target->itemText(1), "Panel");
    EXPECT_EQ(target->itemText(2), "SPI Flash");
    EXPECT_EQ(target->currentText(), "Main Board");
    // The bridge's index must agree with the combo's initial selection.
    EXPECT_EQ(dialog->bridge().GetTargetIndex(), 0);
    // Focus starts on the first tab stop.
    EXPECT_EQ(QApplication::focusWidget(), Control<QWidget>(*dialog, "openButton"));
    for (QPushButton* b : dialog->findChildren<QPushButton*>()) {
        // With no default or auto-default button, Enter in a field has no button to press;
        // EnterInAFieldIsSwallowed relies on this.
        EXPECT_FALSE(b->isDefault() || b->autoDefault()) << b->objectName().toStdString();
    }
}

TEST_F(DialogTest, PortComboListsThePortsSortedWithEntryZeroShown) {
    auto dialog = MakeShownDialog();
    auto* ports = Control<QComboBox>(*dialog, "portCombo");
    // Without a serial port the combo is empty; the sort order is then covered by SortedComboTest.
    if (ports->count() == 0)
        GTEST_SKIP() << "this machine has no serial port; SortedComboTest tries the order";
    // Checking each adjacent pair for a non-decreasing case-insensitive order proves the whole
    // list is sorted.
    for (int i = 1; i < ports->count(); ++i) {
        EXPECT_LE(QString::compare(ports->itemText(i - 1), ports->itemText(i), Qt::CaseInsensitive),
                  0);
    }
    EXPECT_EQ(ports->currentText(), ports->itemText(0));
}

// The order is plain case-insensitive string order, not numeric: COM10 comes before COM2 because
// '1' sorts before '2', and '/' sorts before letters.
TEST(SortedComboTest, EntriesTakeTheirSortedPlaceWithTheirTooltips) {
    EnsureApplication();
    QComboBox combo;
    MakeEditableWithoutInsert(combo);
    for (const char* port : {"COM2", "COM10", "/dev/ttyUSB0", "COM1", "/dev/ttyS1"}) {
        AddSortedEntry(combo, QString::fromUtf8(port), QStringLiteral("tip ") + port);
    }
    const QStringList expected{"/dev/ttyS1", "/dev/ttyUSB0", "COM1", "COM10", "COM2"};
    QStringList shown;
    for (int i = 0; i < combo.count(); ++i) {
        shown << combo.itemText(i);
        // Each tooltip must still belong to its own entry after later insertions have shifted the
        // indices.
        EXPECT_EQ(combo.itemData(i, Qt::ToolTipRole).toString(), "tip " + combo.itemText(i));
    }
    EXPECT_EQ(shown, expected);
}

TEST_F(DialogTest, TypingIntoACombo_AddsNoEntryAndEnterNeverEndsTheDialog) {
    auto dialog = MakeShownDialog();
    auto* ports = Control<QComboBox>(*dialog, "portCombo");
    const int entries = ports->count();
    ports->setFocus();
    // Selecting everything first makes the typed text replace the current entry rather than extend
    // it.
    ports->lineEdit()->selectAll();
    QTest::keyClicks(ports->lineEdit(), "/dev/ttyS1");
    EXPECT_EQ(ports->currentText(), "/dev/ttyS1");  // nothing completed it into another port
    // Both Return and keypad Enter are sent, because either could insert an entry or accept the
    // dialog.
    QTest::keyClick(ports->lineEdit(), Qt::Key_Return);
    QTest::keyClick(ports->lineEdit(), Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(ports->count(), entries);
    // The bridge reads the edited text, not the entry selected in the list.
    EXPECT_EQ(dialog->bridge().GetPortText(), "/dev/ttyS1");
    EXPECT_TRUE(dialog->isVisible());
}

TEST_F(DialogTest, EnterInAFieldIsSwallowed) {
    auto dialog = MakeShownDialog();
    int clicks = 0;
    for (QPushButton* b : dialog->findChildren<QPushButton*>()) {
        // Counts clicks on every button, so a press triggered by Enter would show up.
        QObject::connect(b, &QPushButton::clicked, [&] { ++clicks; });
    }
    // The temperature field is disabled without a port: try the fields that take keys now.
    for (const char* name : {"temperatureField", "portCombo", "targetCombo"}) {
        SCOPED_TRACE(name);
        QWidget* field = Control<QWidget>(*dialog, name);
        // Each field is enabled first, because a disabled widget takes neither focus nor keys.
        field->setEnabled(true);
        field->setFocus();
        QWidget* target = field;
        // An editable combo receives its keys through its line edit.
        if (auto* combo = qobject_cast<QComboBox*>(field))
            target = combo->lineEdit();
        QTest::keyClick(target, Qt::Key_Return);
        QTest::keyClick(target, Qt::Key_Enter, Qt::KeypadModifier);
        EXPECT_TRUE(dialog->isVisible());
        // A dialog's result stays Rejected until it is accepted, so Enter must not have accepted
        // it.
        EXPECT_EQ(dialog->result(), QDialog::Rejected);  // never accepted
    }
    auto* calibration = Control<QLineEdit>(*dialog, "calibrationField");
    calibration->setEnabled(true);
    calibration->setFocus();
    QTest::keyClicks(calibration, "21.5");
    QTest::keyClick(calibration, Qt::Key_Return);
    EXPECT_TRUE(dialog->isVisible());
    // No button was pressed by any Enter, and no message box was raised.
    EXPECT_EQ(clicks, 0);
    EXPECT_TRUE(boxes_.boxes().empty());
}

TEST_F(DialogTest, EnterOnAFocusedButtonPressesIt) {
    auto dialog = MakeShownDialog();
    auto* temperature = Control<QLineEdit>(*dialog, "temperatureField");
    // The field is pre-filled so that its clearing shows the Get handler ran.
    temperature->setText("99.9");
    auto* get = Control<QPushButton>(*dialog, "getButton");
    get->setFocus();
    QTest::keyClick(get, Qt::Key_Return);
    // Get without a port clears the display field and nothing else.
    EXPECT_EQ(temperature->text(), "");
    EXPECT_TRUE(dialog->isVisible());
}

TEST_F(DialogTest, EscapeWithoutAnUpdateClosesWithoutAQuestion) {
    auto dialog = MakeShownDialog();
    // Escape rejects the dialog, which hides it.
    QTest::keyClick(dialog.get(), Qt::Key_Escape);
    EXPECT_FALSE(dialog->isVisible());
    // No box was recorded, so no confirmation was asked for.
    EXPECT_TRUE(boxes_.boxes().empty());
}

TEST_F(DialogTest, OpenWithoutAPortNamedReportsTheFailureInAnOwnedBox) {
    auto dialog = MakeShownDialog();
    auto* ports = Control<QComboBox>(*dialog, "portCombo");
    // A path that cannot exist makes the open fail on any machine.
    ports->setEditText("/nonexistent/tellwick-port");
    // Click asserts that the button is enabled before pressing it.
    Click(*dialog, "openButton");
    ASSERT_EQ(boxes_.boxes().size(), 1u);
    const ShownBox& box = boxes_.boxes()[0];
    EXPECT_EQ(box.text, "Fail to open serial port!");
    EXPECT_EQ(box.icon, QMessageBox::NoIcon);
    // The caption is the application name set for the process.
    EXPECT_EQ(box.caption, QCoreApplication::applicationName());
    // Owned means the box was shown with the dialog as its parent.
    EXPECT_TRUE(box.owned);
    // After a failed open the buttons keep their closed-port state.
    EXPECT_TRUE(Control<QPushButton>(*dialog, "openButton")->isEnabled());
    EXPECT_FALSE(Control<QPushButton>(*dialog, "closeButton")->isEnabled());
}

// A port or file name is shown as typed: one that looks like markup must not be drawn as
// markup, which would hide its tags.
TEST_F(DialogTest, ANameThatLooksLikeMarkupIsShownAsTyped) {
    auto dialog = MakeShownDialog();
    auto* ports = Control<QComboBox>(*dialog, "portCombo");
    // The tags sit inside the name, so drawing it as rich text would swallow them.
    ports->setEditText("/nonexistent/<b>tellwick</b>-port");
    Click(*dialog, "openButton");
    ASSERT_EQ(boxes_.boxes().size(), 1u);
    const ShownBox& box = boxes_.boxes()[0];
    // The detail text must contain the name literally, tags and all, not escaped or stripped.
    EXPECT_TRUE(box.detail.contains("/nonexistent/<b>tellwick</b>-port"))
        << box.detail.toStdString();
    EXPECT_FALSE(box.drawn_as_markup);
}

}  // namespace
}  // namespace tellwick::ui::testing
