/*
 * Builds and shows the program's message boxes. RunOwnedMessageBox runs a window-modal box in its
 * own event loop and returns the button that closed it. ShowOwnerlessMessageBox shows a non-modal
 * box that deletes itself on close and calls a callback when it finishes. Both fill in the icon,
 * the application name as title, the text and the optional detail the same way. Both hand the box
 * to a test hook once it is up, through a queued call. The hook is one function-local static
 * shared by every box and is set only through SetMessageBoxHookForTesting.
 */
#include "ui/message_boxes.h"

#include <QCoreApplication>
#include <QPointer>
#include <utility>

namespace tellwick::ui {
namespace {

// Made on first use and kept until exit; it stays empty until a test sets it.
MessageBoxHook& Hook() {
    static MessageBoxHook hook;
    return hook;
}

// Tells the hook about the box once the box's own event loop or the window's runs.
void AnnounceWhenOpen(QMessageBox& box) {
    // With no hook set, nothing is queued.
    if (!Hook())
        return;
    QPointer<QMessageBox> guard(&box);
    // Queued on the box itself, so the call runs only once an event loop processes events, after
    // the box is shown; the QPointer turns null if the box is deleted first.
    QMetaObject::invokeMethod(
        &box,
        [guard] {
            // Checked again because the box may have closed, or the hook been cleared, before the
            // queued call ran.
            if (guard && guard->isVisible() && Hook())
                Hook()(*guard);
        },
        Qt::QueuedConnection);
}

void Fill(QMessageBox& box, QMessageBox::Icon icon, const QString& text, const QString& detail) {
    box.setIcon(icon);
    box.setWindowTitle(QCoreApplication::applicationName());
    box.setText(text);
    // An empty detail leaves the informative text unset.
    if (!detail.isEmpty())
        box.setInformativeText(detail);
}

}  // namespace

QMessageBox::Icon ToQtIcon(MessageIcon icon) {
    switch (icon) {
        case MessageIcon::WarningIcon:
            return QMessageBox::Warning;
        case MessageIcon::StopIcon:
            return QMessageBox::Critical;
        case MessageIcon::NoIcon:
            break;
    }
    // NoIcon, and any value outside the enum, fall through to a box without an icon.
    return QMessageBox::NoIcon;
}

QMessageBox::StandardButton RunOwnedMessageBox(QWidget* owner, QMessageBox::Icon icon,
                                               const QString& text, const QString& detail,
                                               QMessageBox::StandardButtons buttons,
                                               QMessageBox::StandardButton default_button) {
    QMessageBox box(owner);
    Fill(box, icon, text, detail);
    box.setStandardButtons(buttons);
    box.setDefaultButton(default_button);
    // Only the owner is blocked; a worker's box stays usable meanwhile.
    box.setWindowModality(Qt::WindowModal);
    // Queued before exec, which blocks until the box closes, so the announcement runs inside
    // exec's own event loop.
    AnnounceWhenOpen(box);
    box.exec();
    return box.standardButton(box.clickedButton());
}

QMessageBox* ShowOwnerlessMessageBox(QMessageBox::Icon icon, const QString& text,
                                     const QString& detail, std::function<void()> dismissed) {
    // It has no parent; WA_DeleteOnClose frees it when it closes, so a caller that keeps the
    // returned pointer must expect it to go away.
    auto* box = new QMessageBox();
    Fill(*box, icon, text, detail);
    box->setStandardButtons(QMessageBox::Ok);
    box->setWindowModality(Qt::NonModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // finished is emitted on every close, whatever button was used; the box is the context, so the
    // connection ends with the box.
    QObject::connect(box, &QMessageBox::finished, box,
                     [dismissed = std::move(dismissed)](int) { dismissed(); });
    box->show();
    // show returns at once, so the announcement runs from the caller's event loop.
    AnnounceWhenOpen(*box);
    return box;
}

void SetMessageBoxHookForTesting(MessageBoxHook hook) {
    // Applies to every box shown later; an empty function turns announcing off.
    Hook() = std::move(hook);
}

}  // namespace tellwick::ui
