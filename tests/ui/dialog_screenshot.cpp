// Saves a picture of the main window as a user first sees it, for the documentation.
//   xvfb-run tellwick_dialog_screenshot docs/dialog.png
#include <QApplication>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <cstdio>

#include "ui/tellwick_dlg.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: tellwick_dialog_screenshot <file.png>\n");
        return 2;
    }
    QApplication::setApplicationName(QStringLiteral("tellwick"));
    tellwick::ui::CTellwickDlg dialog;
    dialog.show();
    int status = 1;
    QTimer::singleShot(500, [&] {
        // The window with its frame when a window manager draws one, else the client area.
        const QRect frame = dialog.frameGeometry();
        QPixmap picture =
            dialog.screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
        if (picture.isNull() || frame.size() == dialog.size())
            picture = dialog.grab();
        status = picture.save(QString::fromLocal8Bit(argv[1])) ? 0 : 1;
        dialog.done(0);
    });
    dialog.exec();
    return status;
}
