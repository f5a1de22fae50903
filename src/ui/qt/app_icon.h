// The application icon, from the renderings built into the program.
#pragma once

#include <QIcon>

namespace tellwick::ui {

QIcon ApplicationIcon();

}  // namespace tellwick::ui
