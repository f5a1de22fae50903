// tellwick-cli: the engine without a window, for scripts and production lines.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <sstream>
#include <variant>

#include "cli_commands.h"
#include "cli_options.h"
#include "console_output.h"
#include "signal_watch.h"

using namespace tellwick::cli;

namespace {

// Tests shorten the default deadline of an update so that a silent device fails fast; a
// value that is not a share from 0 to 1 is ignored.
double DefaultDeadlineScale() {
    const char* text = std::getenv("TELLWICK_CLI_DEFAULT_DEADLINE_SCALE");
    if (text == nullptr)
        return 1;
    char* end = nullptr;
    const double scale = std::strtod(text, &end);
    return end != text && *end == '\0' && scale > 0 && scale <= 1 ? scale : 1;
}

// A standard stream that the caller closed gets a placeholder that refuses its use (write
// for stdout and stderr, read for stdin), so that no descriptor opened later, the serial port
// above all, takes its number and receives what was meant for the stream.
void GuardClosedStandardStreams() {
    for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF)
            continue;
        const int placeholder = open("/dev/null", fd == STDIN_FILENO ? O_WRONLY : O_RDONLY);
        if (placeholder >= 0 && placeholder != fd) {
            dup2(placeholder, fd);
            close(placeholder);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    GuardClosedStandardStreams();
    std::ostringstream parse_out, parse_err;
    const auto parsed = ParseArguments(argc, argv, parse_out, parse_err);
    std::cout << parse_out.str() << std::flush;
    std::cerr << parse_err.str() << std::flush;
    if (const int* status = std::get_if<int>(&parsed)) {
        if (!std::cout) {  // --help or --version that never arrived
            std::cerr << "tellwick-cli: cannot write to standard output\n";
            return kExitFailure;
        }
        return *status;
    }

    try {
        // A reader that goes away (`| head`) must not end an update half done: writes to
        // it fail quietly instead.
        std::signal(SIGPIPE, SIG_IGN);
        // Before any thread starts, so that every thread inherits the blocked signals.
        SignalWatch signals;
        FdSink out(STDOUT_FILENO);
        FdSink err_sink(STDERR_FILENO);
        ConsoleOutput err(err_sink,
                          isatty(STDERR_FILENO) ? ProgressStyle::Bar : ProgressStyle::Lines);
        Console console{out, err, signals.fd(), DefaultDeadlineScale()};
        const CliRequest& request = std::get<CliRequest>(parsed);
        return ReportOutcome(request, RunCommand(request, console), console);
    } catch (const std::exception& e) {
        std::cerr << "tellwick-cli: " << e.what() << "\n";
        return kExitFailure;
    }
}
