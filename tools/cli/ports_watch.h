// tellwick-cli ports --watch: a line for every serial port that comes or goes, until the
// user ends it.
#pragma once

#include "cli_commands.h"

namespace tellwick::cli {

// "added" or "removed", a tab, the port's path, a tab, its description, one line each, on
// stdout as the changes happen. Ends with status 0 on Ctrl-C, SIGTERM or SIGHUP, with 1 when
// the ports cannot be watched or stdout cannot be written.
int RunPortsWatch(Console& console);

}  // namespace tellwick::cli
