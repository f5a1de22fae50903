// tellwick-cli: the engine without a window, for scripts and production lines.
#include <unistd.h>

#include <cstdlib>
#include <exception>
#include <iostream>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "cli_commands.h"
#include "cli_options.h"
#include "console_output.h"
#include "console_setup.h"
#include "queued_sink.h"
#ifndef _WIN32
#include "ports_watch.h"
#include "probe_command.h"
#endif
#include "rack_flash.h"
#include "signal_watch.h"
#include "station_command.h"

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

// Tests shorten the wait for the device's DoneNotice as well; seconds above 0, else ignored.
std::optional<double> DoneNoticeWait() {
    const char* text = std::getenv("TELLWICK_CLI_DONE_NOTICE_WAIT_S");
    if (text == nullptr)
        return std::nullopt;
    char* end = nullptr;
    const double seconds = std::strtod(text, &end);
    if (end == text || *end != '\0' || !(seconds > 0) || seconds > 3600)
        return std::nullopt;
    return seconds;
}

}  // namespace

int main(int argc, char** argv) {
    PrepareConsole();
    const std::vector<std::string> arguments = CommandLineArguments(argc, argv);
    std::vector<const char*> utf8_argv;
    for (const std::string& argument : arguments) utf8_argv.push_back(argument.c_str());
    std::ostringstream parse_out, parse_err;
    const auto parsed =
        ParseArguments(static_cast<int>(utf8_argv.size()), utf8_argv.data(), parse_out, parse_err);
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
        // Before any thread starts, so that every thread inherits the blocked signals.
        SignalWatch signals;
        FdSink out(STDOUT_FILENO);
        // The engine's threads write to it: it must never make them wait for the console.
        QueuedSink err_sink(STDERR_FILENO);
        const ProgressStyle style =
            isatty(STDERR_FILENO) ? ProgressStyle::Bar : ProgressStyle::Lines;
        ConsoleOutput err(err_sink, style);
        Console console{out, err, signals.fd(), DefaultDeadlineScale(), DoneNoticeWait()};
        const CliRequest& request = std::get<CliRequest>(parsed);
        if (request.command == Command::Station)
            return RunStation(request, console, err_sink, style);
        if (request.command == Command::Records)
            return RunRecords(request, console);
        // The commands on several ports at once report port by port themselves.
        if (request.command == Command::Flash && request.ports.size() > 1)
            return RunRackFlash(request, console, err_sink, style);
#ifdef _WIN32
        // Refused here rather than quietly doing something else. ports --watch would need a
        // window for the system's device-change notices; Wine, where this build is tested,
        // sends none when a COM port comes or goes and keeps listing a port whose line has
        // gone, so a watch could not be shown to work.
        if (request.command == Command::Probe ||
            (request.command == Command::Ports && request.watch)) {
            std::cerr << "tellwick-cli: probe and ports --watch are not available on Windows\n";
            return kExitFailure;
        }
#else
        if (request.command == Command::Probe)
            return RunProbe(request, console);
        if (request.command == Command::Ports && request.watch)
            return RunPortsWatch(console);
#endif
        return ReportOutcome(request, RunCommand(request, console), console);
    } catch (const std::exception& e) {
        std::cerr << "tellwick-cli: " << e.what() << "\n";
        return kExitFailure;
    }
}
