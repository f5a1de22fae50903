/*
 * Turns the arguments into a start-up choice and builds the help and version texts that the Qt and
 * Win32 entry points print.
 */
#include "app/app_options.h"

namespace tellwick::app {

AppStart ReadAppOptions(const std::vector<std::string>& args) {
    // The first help or version argument in order wins: "--version -h" prints the version. Any
    // other argument is skipped.
    for (const std::string& arg : args) {
        if (arg == "--help" || arg == "-h")
            return AppStart::Help;
        if (arg == "--version")
            return AppStart::Version;
    }
    return AppStart::Window;
}

std::string AppHelpText(std::string_view toolkit_note) {
    std::string text =
        "Updates the firmware of an Orlam wireless system device over a serial line in one "
        "window, and reads its version and temperature and sends it a temperature "
        "calibration.\n"
        "Usage: tellwick [OPTIONS]\n"
        "\n"
        "Options:\n"
        "  -h,--help                   Print this help message and exit\n"
        "  --version                   Display program version information and exit\n"
        "\n"
        "Every other choice is made in the window.";
    // The note continues the last paragraph after a space; an empty note adds nothing.
    if (!toolkit_note.empty()) {
        text += ' ';
        text += toolkit_note;
    }
    text +=
        "\n\n"
        "Exit status: 0 the window was closed, 1 the port could not be closed (a message box "
        "said so before the tool ended).\n";
    return text;
}

std::string AppVersionText() {
    // TELLWICK_VERSION comes from the build as a macro.
    return std::string("tellwick ") + TELLWICK_VERSION + "\n";
}

}  // namespace tellwick::app
