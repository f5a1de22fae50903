// `station` and `records`: a production station that serves board after board on each of its
// sockets and records each board, and the summary of its records for the shift lead.
#pragma once

#include "cli_commands.h"
#include "console_output.h"

namespace tellwick::cli {

// Runs until SIGINT, SIGTERM or SIGHUP; every update then in progress is stopped as Stop
// does and recorded as interrupted, the summary is printed on stderr and every port closed.
// Exit 0, or 1 when the image cannot be used, a record could not be written or the output
// could not be written.
int RunStation(const CliRequest& request, Console& console, OutputSink& err_sink,
               ProgressStyle style);

// Prints the summary (or the CSV) on stdout, each skipped line on stderr. Exit 1 when the
// file cannot be read.
int RunRecords(const CliRequest& request, Console& console);

}  // namespace tellwick::cli
