#include "ui/qt/tellwick_dlg.h"

#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QStatusBar>
#include <QWindow>

#include "dialog/control_availability.h"
#include "dialog/dialog_commands.h"
#include "dialog/dialog_template.h"
#include "dialog/window_placement.h"
#include "engine/tellwick_engine.h"
#include "serial/port_enumeration.h"
#include "ui/qt/app_icon.h"
#include "ui/qt/dialog_units.h"
#include "ui/qt/message_boxes.h"
#include "ui/qt/port_list_follower.h"
#include "ui/qt/sorted_combo.h"
#include "ui/qt/template_layout.h"
#include "ui/qt/text_room.h"

namespace tellwick::ui {
namespace {

QWidget* CreateControl(const TemplateControl& t, QWidget* parent) {
    const QString caption = QString::fromUtf8(t.caption);
    switch (t.kind) {
        case ControlKind::PushButton: {
            auto* button = new QPushButton(caption, parent);
            // No default button: Enter must never press a button the user did not choose.
            button->setAutoDefault(false);
            button->setDefault(false);
            return button;
        }
        case ControlKind::ComboBox: {
            auto* combo = new QComboBox(parent);
            MakeEditableWithoutInsert(*combo);
            return combo;
        }
        case ControlKind::Edit: {
            auto* field = new QLineEdit(parent);
            field->setReadOnly(t.read_only);
            return field;
        }
        case ControlKind::ProgressBar: {
            auto* bar = new QProgressBar(parent);
            bar->setTextVisible(false);  // the percentage label shows the number
            return bar;
        }
        case ControlKind::StaticText:
            return new QLabel(caption, parent);
        case ControlKind::GroupBox:
            return new QGroupBox(caption, parent);
    }
    return nullptr;
}

}  // namespace

CTellwickDlg::CTellwickDlg(const Clock& clock, QWidget* parent)
    : QDialog(parent),
      update_timer_(this),
      answer_timer_(this),
      bridge_(*this, controls_),
      close_question_({[this](const char* text, const char* question) {
                           return RunCloseQuestion(text, question);
                       },
                       [this] {
                           if (close_question_box_)
                               close_question_box_->button(QMessageBox::No)->click();
                       }},
                      bridge_.call_order(), bridge_.boxes(),
                      [this] { return dialog::UpdateInProgress(*engine_); }) {
    // A window of its own with a taskbar entry, fixed in size: no maximise, minimise allowed.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    setWindowTitle(QString::fromUtf8(kDialogCaption));
    setWindowIcon(ApplicationIcon());
    update_timer_.setObjectName(QStringLiteral("updateTimer"));
    answer_timer_.setObjectName(QStringLiteral("answerTimer"));
    answer_timer_.setSingleShot(true);

    CreateControls();
    CreateStatusBar();
    bridge_.Attach();
    engine_ = std::make_unique<TellwickEngine>(bridge_, clock);
    engine_->SetCloseFailedHandler([this] { EndAfterCloseFailure(); });
    bridge_.FollowControlEvents(
        [this](ControlEvent event) { close_question_.AfterControlEvent(event); });
    ConnectMessageMap();
    OnInitDialog();
}

CTellwickDlg::~CTellwickDlg() {
    ShutDownWorkers();
}

void CTellwickDlg::CreateControls() {
    QWidget* previous_tab_stop = nullptr;
    for (const TemplateControl& t : kDialogTemplate) {
        QWidget* control = CreateControl(t, this);
        control->setObjectName(QString::fromUtf8(t.object_name));
        control->setProperty("templateId", t.id);
        if (t.kind == ControlKind::GroupBox) {
            control->lower();  // a frame behind the controls, never over their clicks
        }
        if (control->focusPolicy() & Qt::TabFocus) {
            if (previous_tab_stop != nullptr)
                setTabOrder(previous_tab_stop, control);
            previous_tab_stop = control;
        }
        if (t.id != control_id::kUnnamed)
            controls_.by_id[t.id] = control;
        template_controls_.push_back(control);
    }
    for (const AccessibleName& a : kAccessibleNames) {
        QWidget* control = controls_.by_id.at(a.id);
        control->setAccessibleName(QString::fromUtf8(a.name));
        // A combo box is known by its text on some desktops; its edit field carries the name.
        if (auto* combo = qobject_cast<QComboBox*>(control))
            combo->lineEdit()->setAccessibleName(QString::fromUtf8(a.name));
    }
    auto combo = [&](int id) { return static_cast<QComboBox*>(controls_.by_id.at(id)); };
    auto edit = [&](int id) { return static_cast<QLineEdit*>(controls_.by_id.at(id)); };
    controls_.port_combo = combo(control_id::kPortCombo);
    controls_.target_combo = combo(control_id::kTargetCombo);
    controls_.version_field = edit(control_id::kVersionField);
    controls_.image_path_field = edit(control_id::kImagePathField);
    controls_.calibration_field = edit(control_id::kCalibrationField);
    controls_.temperature_field = edit(control_id::kTemperatureField);
    controls_.progress_bar =
        static_cast<QProgressBar*>(controls_.by_id.at(control_id::kProgressBar));
    controls_.percent_label = static_cast<QLabel*>(controls_.by_id.at(control_id::kPercentLabel));
    controls_.update_timer = &update_timer_;
    controls_.answer_timer = &answer_timer_;

    // No path fits every port name: the field shows the path's end, the device's own name, and
    // the whole path as its tooltip.
    controls_.port_combo->setProperty("scrollsLongText", true);
    connect(controls_.port_combo, &QComboBox::editTextChanged, controls_.port_combo,
            [combo = controls_.port_combo](const QString& text) { combo->setToolTip(text); });
    connect(controls_.image_path_field, &QLineEdit::textChanged, controls_.image_path_field,
            [field = controls_.image_path_field](const QString& text) { field->setToolTip(text); });
    controls_.percent_label->setProperty("widestText",
                                         QString::fromUtf8(dialog::kWidestPercentText));
    findChild<QLabel*>(QStringLiteral("temperatureLabel"))->setBuddy(controls_.calibration_field);
}

void CTellwickDlg::CreateStatusBar() {
    status_bar_ = new QStatusBar(this);
    status_bar_->setObjectName(QStringLiteral("statusBar"));
    status_bar_->setSizeGripEnabled(false);
    controls_.status_pane = new QLabel(status_bar_);
    controls_.status_pane->setObjectName(QStringLiteral("statusPane"));
    controls_.status_pane->setTextFormat(Qt::PlainText);  // its texts name ports as given
    controls_.status_pane->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    status_bar_->addWidget(controls_.status_pane, 1);
}

void CTellwickDlg::LayOutControls() {
    std::vector<int> needed;
    for (QWidget* control : template_controls_) needed.push_back(NeededTextWidth(*control));
    const TemplatePlacement placement = PlaceTemplate(kDialogTemplate, needed, BaseUnitsOf(font()),
                                                      kTemplateWidth, kTemplateHeight);
    for (std::size_t i = 0; i < template_controls_.size(); ++i) {
        QRect place = placement.places[i];
        // Closed, a combo box is as tall as its font needs; the template's height counts the
        // drop-down list.
        if (kDialogTemplate[i].kind == ControlKind::ComboBox)
            place.setHeight(template_controls_[i]->sizeHint().height());
        template_controls_[i]->setGeometry(place);
    }
    const int status_height = status_bar_->sizeHint().height();
    setFixedSize(placement.window);
    status_bar_->setGeometry(0, placement.window.height() - status_height, placement.window.width(),
                             status_height);
}

void CTellwickDlg::ConnectMessageMap() {
    auto on_click = [this](int id, auto handler) {
        connect(static_cast<QPushButton*>(controls_.by_id.at(id)), &QPushButton::clicked, this,
                handler);
    };
    for (const int id :
         {control_id::kOpen, control_id::kClose, control_id::kVersion, control_id::kOpenFile,
          control_id::kStart, control_id::kStop, control_id::kCaribrate, control_id::kGet}) {
        on_click(id, [this, id] { OnButton(id); });
    }
    connect(&update_timer_, &QTimer::timeout, this, [this] { OnTimer(); });
    connect(&answer_timer_, &QTimer::timeout, this, [this] { engine_->OnAnswerTimer(); });
}

void CTellwickDlg::OnInitDialog() {
    for (const auto& [id, control] : controls_.by_id) {
        if (const std::optional<bool> on = StartupAvailability(id))
            control->setEnabled(*on);
    }
    FillPortCombo();
    controls_.progress_bar->setValue(0);
    controls_.progress_bar->setRange(0, 100);
    controls_.percent_label->setText(QStringLiteral("0%"));
    for (const char* target : dialog::kTargetNames) {
        AddSortedEntry(*controls_.target_combo, QString::fromUtf8(target));
    }
    controls_.target_combo->setCurrentIndex(0);
    LayOutControls();
    controls_.by_id.at(control_id::kOpen)->setFocus();
}

void CTellwickDlg::FillPortCombo() {
    QComboBox& combo = *controls_.port_combo;
    std::vector<PortInfo> ports = EnumeratePorts();
    for (const PortInfo& port : ports) {
        if (port.path.empty())
            continue;
        AddSortedEntry(combo, QString::fromStdString(port.path),
                       QString::fromStdString(port.description));
    }
    if (combo.count() > 0) {
        combo.setCurrentIndex(0);
    } else {
        combo.setEditText(QString());
    }
    // From here on the list follows the adapters plugged in and pulled out.
    new PortListFollower(combo, std::move(ports));
}

void CTellwickDlg::OnButton(int id) {
    if (dialog::PressButton(*engine_, id, [this](dialog::Closing what) {
            return close_question_.Confirm(what);
        }) == dialog::ButtonOutcome::CloseFailed)
        EndAfterCloseFailure();
}

void CTellwickDlg::EndAfterCloseFailure() {
    // The port would not close: the tool cannot go on with it and ends with a failure status,
    // once "Fail to close serial port!" has been read. Asked for while other boxes were up,
    // that box waits behind them, and the end with it.
    exit_status_ = 1;
    bridge_.FlushDisplayCalls();
    bridge_.boxes().AfterLastBox([this] {
        ShutDownWorkers();
        QDialog::done(QDialog::Rejected);
    });
}

void CTellwickDlg::OnTimer() {
    engine_->OnUpdateTimer();
}

bool CTellwickDlg::RunCloseQuestion(const char* text, const char* question) {
    const QMessageBox::StandardButton answer = RunOwnedMessageBox(
        this, QMessageBox::Warning, QString::fromUtf8(text), QString::fromUtf8(question),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No,
        [this](QMessageBox& box) { close_question_box_ = &box; });
    close_question_box_ = nullptr;
    return answer == QMessageBox::Yes;
}

void CTellwickDlg::done(int result) {
    // A firmware half written can leave the device unable to start: ask first.
    if (!close_question_.Confirm(dialog::Closing::Window))
        return;
    ShutDownWorkers();
    QDialog::done(result);
}

void CTellwickDlg::ShutDownWorkers() {
    update_timer_.stop();
    answer_timer_.stop();
    // The sender and receive threads use the engine and reach the window through the
    // bridge: both stop, and the port is released, before any of it goes away.
    engine_->Shutdown();
    bridge_.CloseWorkerBoxes();
}

void CTellwickDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (shown_once_)
        return;
    shown_once_ = true;
    // The frame is known only once the window manager has framed the window; until then it
    // is looked for a few times a second, for two seconds at most.
    auto* look = new QTimer(this);
    look->setInterval(25);
    connect(look, &QTimer::timeout, this, [this, look, tries = 0]() mutable {
        const bool framed = !windowHandle()->frameMargins().isNull();
        if (!framed && ++tries < 80)
            return;
        look->stop();
        look->deleteLater();
        // A frame that sticks out of the screen (its title bar above the edge, at a large
        // scale factor) is centred on it; one that fits stays where the window manager put it.
        if (!screen()->availableGeometry().contains(frameGeometry()))
            PlaceOnScreen();
    });
    look->start();
}

void CTellwickDlg::PlaceOnScreen() {
    const QRect area = screen()->availableGeometry();
    const QSize frame = frameGeometry().size();
    const dialog::ScreenPoint place = dialog::CentredPlace(
        frame.width(), frame.height(), {area.x(), area.y(), area.width(), area.height()});
    move(place.x, place.y);  // the frame's top-left corner
}

void CTellwickDlg::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Enter presses the button that has the focus and nothing else; typed into a field or
        // a combo box it is swallowed, so it never ends the tool.
        if (auto* button = qobject_cast<QPushButton*>(focusWidget());
            button != nullptr && button->isEnabled()) {
            button->click();
        }
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

}  // namespace tellwick::ui
