// Message boxes of the tool: one OK button, the application name as caption. Every box is
// owned by the window, so it stands in front of it. A box for the window's own thread is
// modal to the window; a box for a worker thread is not, so the window stays usable while it
// is open. OK, Enter, Escape and the title bar's close button all dismiss a box.
#pragma once

#include <QMessageBox>
#include <QString>
#include <functional>

#include "core/window_bridge.h"

class QWidget;

namespace tellwick::ui {

QMessageBox::Icon ToQtIcon(MessageIcon icon);

// A box modal to `owner`; returns the button that ended it. `on_open` is called with the box
// before it runs, so that the caller can end it from code.
QMessageBox::StandardButton RunOwnedMessageBox(
    QWidget* owner, QMessageBox::Icon icon, const QString& text, const QString& detail,
    QMessageBox::StandardButtons buttons, QMessageBox::StandardButton default_button,
    const std::function<void(QMessageBox&)>& on_open = {});

// A box in front of `owner` that leaves the owner usable and deletes itself when dismissed;
// `dismissed` runs then.
QMessageBox* ShowWorkerMessageBox(QWidget* owner, QMessageBox::Icon icon, const QString& text,
                                  const QString& detail, std::function<void()> dismissed);

// Tests answer boxes through this hook: it is called on the window's thread once a box is
// open, with the box, and may press one of its buttons at once or later. The tool itself
// never sets it. An empty hook switches it off.
using MessageBoxHook = std::function<void(QMessageBox& box)>;
void SetMessageBoxHookForTesting(MessageBoxHook hook);

}  // namespace tellwick::ui
