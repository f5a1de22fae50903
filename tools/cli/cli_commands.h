// The console tool's subcommands, each driving the engine through the console bridge.
#pragma once

#include "cli_options.h"
#include "wait_handle.h"

namespace tellwick::cli {

class ConsoleOutput;
class OutputSink;

struct Console {
    OutputSink& out;       // answers: ports, version, temperature
    ConsoleOutput& err;    // status, progress, messages, trace, the reason of a failure
    WaitHandle signal_fd;  // ready on Ctrl-C or SIGTERM
};

// Returns the exit status.
int RunCommand(const CliRequest& request, Console& console);

}  // namespace tellwick::cli
