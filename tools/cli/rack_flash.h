// `flash` on several ports at once: the image is loaded once and shared read-only, and each
// port runs its own FlashRun (engine, port and threads) on a thread of its own, so that one
// port's failure never stops or slows another. Progress goes to a RackDisplay, then a
// summary table; with --json, one record per port on stdout.
#pragma once

#include "cli_commands.h"
#include "console_output.h"

namespace tellwick::cli {

// `err_sink` and `style` are stderr's, on which the display draws. Exit 0 only when every
// port succeeded; otherwise 1, and the last line names the ports that failed.
int RunRackFlash(const CliRequest& request, Console& console, OutputSink& err_sink,
                 ProgressStyle style);

}  // namespace tellwick::cli
