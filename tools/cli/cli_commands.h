// The console tool's subcommands, each driving the engine through a port session, and the
// report of their outcome: the answer or the JSON record on stdout, the reason on stderr.
#pragma once

#include <optional>

#include "cli_options.h"
#include "command_record.h"
#include "flash_run.h"
#include "wait_handle.h"

namespace tellwick::cli {

class ConsoleOutput;
class OutputSink;

struct Console {
    OutputSink& out;       // answers: ports, version, temperature; or the JSON record
    ConsoleOutput& err;    // status, progress, messages, trace, the reason of a failure
    WaitHandle signal_fd;  // ready on SIGINT, SIGTERM or SIGHUP (Windows: the console's end)
    // Multiplies flash's default deadline; tests shorten it (1 otherwise).
    double default_deadline_scale = 1;
    // flash's bound on the wait for the DoneNotice; tests shorten it (the engine's otherwise).
    std::optional<double> done_notice_wait_s = std::nullopt;
};

// Runs the command to its end and returns its record.
CommandRecord RunCommand(const CliRequest& request, Console& console);

// The update of `port` as the request and the console ask it, watching the console's
// signals. Several ports of one command share `shared_image`; nullptr: the run loads the
// request's image itself.
FlashJob FlashJobFor(const CliRequest& request, const Console& console, std::string port,
                     const FirmwareImage* shared_image = nullptr);

// Prints the record's answer (or with --json the record) on stdout and a failure's reason
// as the last line on stderr, and returns the exit status: 1 for a failure, and for output
// that could not be written.
int ReportOutcome(const CliRequest& request, CommandRecord record, Console& console);

// "cannot write to standard output: No space left on device".
std::string WriteFailure(const char* stream, int error);

}  // namespace tellwick::cli
