/*
 * Builds the application icon from seven built-in PNG renderings, one per square size from 16 to
 * 256 pixels.
 */
#include "ui/qt/app_icon.h"

#include <QString>

namespace tellwick::ui {

QIcon ApplicationIcon() {
    QIcon icon;
    for (const int size : {16, 24, 32, 48, 64, 128, 256}) {
        icon.addFile(QStringLiteral(":/tellwick/icons/tellwick-%1.png").arg(size),
                     QSize(size, size));
    }
    return icon;
}

}  // namespace tellwick::ui
