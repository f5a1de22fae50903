// The dialog's own command line, the same for both toolkits: --help and --version, each
// answered without a window. Every other argument is the toolkit's (Qt reads -platform and
// -style) or ignored; every choice of the tool itself is made in the window.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tellwick::app {

enum class AppStart {
    Window,   // open the window
    Help,     // print the usage and exit 0
    Version,  // print the version and exit 0
};

// What the arguments after the program's name ask for.
AppStart ReadAppOptions(const std::vector<std::string>& args);

// The usage text, made into the man page by help2man. `toolkit_note`: a paragraph on what the
// window's toolkit reads from the command line, or empty.
std::string AppHelpText(std::string_view toolkit_note);

// "tellwick VERSION".
std::string AppVersionText();

}  // namespace tellwick::app
