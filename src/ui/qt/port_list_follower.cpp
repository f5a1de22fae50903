/*
 * Keeps the port combo box matching the system's port list. The follower is a child of the combo
 * box, and it owns a PortWatch whose descriptor, when there is one, drives a QSocketNotifier. On
 * each notice OnNotices lists the ports again and asks MergePortList what to change, given the
 * last list and the box's choice and text. Apply then makes those changes with the box's signals
 * blocked and puts back the choice, text and cursor.
 */
#include "ui/qt/port_list_follower.h"

#include <QComboBox>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QSocketNotifier>
#include <cstdio>

#include "dialog/port_combo_merge.h"
#include "serial/port_watch.h"
#include "ui/qt/sorted_combo.h"

namespace tellwick::ui {
namespace {

dialog::PortComboState StateOf(const QComboBox& combo, const std::vector<PortInfo>& listed) {
    dialog::PortComboState state;
    state.entries = listed;
    // With no entry chosen (index -1), `selected` stays empty while `edit_text` still holds what
    // was typed.
    if (combo.currentIndex() >= 0)
        state.selected = combo.itemText(combo.currentIndex()).toStdString();
    state.edit_text = combo.currentText().toStdString();
    return state;
}

void Apply(QComboBox& combo, const dialog::PortComboUpdate& update) {
    QLineEdit& edit = *combo.lineEdit();
    // Taken before any change, so that restored text keeps the cursor where the user left it.
    const int cursor = edit.cursorPosition();
    // The combo box's own signals would move the field to the end of the text.
    const QSignalBlocker quiet(combo);
    for (const std::string& text : update.remove) {
        const int index = combo.findText(QString::fromStdString(text), Qt::MatchExactly);
        if (index >= 0)
            combo.removeItem(index);
    }
    for (const PortInfo& port : update.add) {
        AddSortedEntry(combo, QString::fromStdString(port.path),
                       QString::fromStdString(port.description));
    }
    // Taking out the chosen entry, or putting one into an empty list, makes the combo box
    // choose for the user; the choice and the text are put back as they were.
    const int chosen =
        update.select ? combo.findText(QString::fromStdString(*update.select), Qt::MatchExactly)
                      : -1;
    // An empty `select`, or a text no longer listed, gives -1 and clears the choice.
    if (combo.currentIndex() != chosen)
        combo.setCurrentIndex(chosen);
    const QString text = QString::fromStdString(update.edit_text);
    if (edit.text() != text) {
        edit.setText(text);
        edit.setCursorPosition(cursor);
    }
}

}  // namespace

PortListFollower::PortListFollower(QComboBox& combo, std::vector<PortInfo> listed)
    : QObject(&combo),
      combo_(combo),
      listed_(std::move(listed)),
      watch_(std::make_unique<PortWatch>()) {
    if (!watch_->failure().empty())
        std::fprintf(stderr, "tellwick: the port list will not follow every change (%s)\n",
                     watch_->failure().c_str());
    // Without a descriptor no notifier is made, and the list stays as it was filled.
    if (watch_->descriptor() < 0)
        return;
    notifier_ = new QSocketNotifier(watch_->descriptor(), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] { OnNotices(); });
}

PortListFollower::~PortListFollower() = default;

void PortListFollower::OnNotices() {
    if (!watch_->TakeNotices())
        return;
    std::vector<PortInfo> found = EnumeratePorts();
    const dialog::PortComboUpdate update = dialog::MergePortList(StateOf(combo_, listed_), found);
    // Replaced even when nothing changed in the box, so the next merge compares against this
    // listing.
    listed_ = std::move(found);
    if (!update.empty())
        Apply(combo_, update);
}

}  // namespace tellwick::ui
