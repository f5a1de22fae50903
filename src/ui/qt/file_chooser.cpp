/*
 * Asks the user for one file to open and returns its path, or nothing when the chooser is
 * cancelled. When a test hook is set, it answers instead of the dialog.
 */
#include "ui/qt/file_chooser.h"

#include <QFileDialog>
#include <QString>
#include <utility>

namespace tellwick::ui {
namespace {

FileChooserHook& Hook() {
    static FileChooserHook hook;
    return hook;
}

QString ToQString(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// A label that already names its pattern in brackets ("bin file(*.bin)") is a whole filter.
QString FilterOf(std::string_view label, std::string_view pattern) {
    const QString text = ToQString(label);
    // Any "(" is taken as a filter that is already complete; otherwise the label "Images" with the
    // pattern "*.bin" gives "Images (*.bin)".
    if (text.contains(QLatin1Char('(')))
        return text;
    return text + QStringLiteral(" (") + ToQString(pattern) + QLatin1Char(')');
}

}  // namespace

std::optional<std::string> ChooseFileToOpen(QWidget* owner, std::string_view filter_label,
                                            std::string_view pattern) {
    if (Hook())
        return Hook()(filter_label, pattern);
    const QString path =
        QFileDialog::getOpenFileName(owner, QString(), QString(), FilterOf(filter_label, pattern));
    // A cancelled chooser returns an empty path.
    if (path.isEmpty())
        return std::nullopt;
    // toStdString encodes the path as UTF-8.
    return path.toStdString();
}

void SetFileChooserHookForTesting(FileChooserHook hook) {
    Hook() = std::move(hook);
}

}  // namespace tellwick::ui
