// tellwick-cli: the engine without a window, for scripts and production lines.
#include <unistd.h>

#include <exception>
#include <iostream>
#include <sstream>
#include <variant>

#include "cli_commands.h"
#include "cli_options.h"
#include "console_output.h"
#include "console_setup.h"
#include "signal_watch.h"

using namespace tellwick::cli;

int main(int argc, char** argv) {
    std::ostringstream parse_out, parse_err;
    const auto parsed = ParseArguments(argc, argv, parse_out, parse_err);
    std::cout << parse_out.str() << std::flush;
    std::cerr << parse_err.str() << std::flush;
    if (const int* status = std::get_if<int>(&parsed))
        return *status;

    try {
        PrepareConsole();
        // Before any thread starts, so that every thread inherits the blocked signals.
        SignalWatch signals;
        FdSink out(STDOUT_FILENO);
        FdSink err_sink(STDERR_FILENO);
        ConsoleOutput err(err_sink,
                          isatty(STDERR_FILENO) ? ProgressStyle::Bar : ProgressStyle::Lines);
        Console console{out, err, signals.fd()};
        return RunCommand(std::get<CliRequest>(parsed), console);
    } catch (const std::exception& e) {
        std::cerr << "tellwick-cli: " << e.what() << "\n";
        return kExitFailure;
    }
}
