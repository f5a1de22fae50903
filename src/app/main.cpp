/*
 * Entry point of the Qt build: help and version are answered before Qt starts, otherwise the
 * window runs and its status becomes the exit code.
 */
#include <iostream>
#include <string>
#include <vector>

#include "app/app_options.h"
#include "app/tellwick_app.h"

int main(int argc, char** argv) {
    using namespace tellwick::app;
    // Answered before the toolkit starts: no window, and no display needed.
    switch (ReadAppOptions(std::vector<std::string>(argv + 1, argv + argc))) {
        case AppStart::Help:
            std::cout << AppHelpText(
                "Qt, on which the window is built, reads its own start-up options, such as "
                "-platform and -style, and ignores the rest.");
            return 0;
        case AppStart::Version:
            std::cout << AppVersionText();
            return 0;
        case AppStart::Window:
            break;
    }
    CTellwickApp app(argc, argv);
    return app.InitInstance();
}
