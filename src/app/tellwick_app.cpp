#include "app/tellwick_app.h"

#include <QFileInfo>
#include <memory>

#include "ui/qt/app_icon.h"
#include "ui/qt/tellwick_dlg.h"

namespace tellwick::app {

CTellwickApp::CTellwickApp(int& argc, char** argv) : application_(argc, argv) {
    // The executable's name without its extension names the tool, also as the caption of
    // every message box.
    QCoreApplication::setApplicationName(
        QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName());
    QCoreApplication::setApplicationVersion(QStringLiteral(TELLWICK_VERSION));
    QGuiApplication::setDesktopFileName(QStringLiteral("tellwick"));
    QApplication::setWindowIcon(ui::ApplicationIcon());
}

int CTellwickApp::InitInstance() {
    // Start-up is the window and nothing more: the tool stores nothing, so it keeps no
    // settings key and registers for no restart after a crash, and Qt draws the window in
    // the desktop's own style, so no shell or visual manager is set up either.
    // The window runs in the application's own loop rather than as an application-modal
    // dialog: a modal dialog would block input to the boxes that the worker threads show in
    // front of it ("Done", "Caribration Done"), so that nothing could dismiss them.
    auto dialog = std::make_unique<ui::CTellwickDlg>();
    QObject::connect(dialog.get(), &QDialog::finished, &application_, &QCoreApplication::quit,
                     Qt::QueuedConnection);
    dialog->show();
    QApplication::exec();
    return dialog->exit_status();
}

}  // namespace tellwick::app
