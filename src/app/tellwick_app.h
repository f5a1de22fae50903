// The application: starts Qt, runs the main window, and ends when the window ends.
#pragma once

#include <QApplication>

namespace tellwick::app {

class CTellwickApp {
public:
    CTellwickApp(int& argc, char** argv);

    // Runs the main window; the process's exit status.
    int InitInstance();

private:
    QApplication application_;
};

}  // namespace tellwick::app
