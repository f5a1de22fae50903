// `probe`: a VersionRequest to each named port, or to every listed port, all at once; the
// ports that answer are printed with their version.
#pragma once

#include "cli_commands.h"

namespace tellwick::cli {

// Exit 0 when at least one device answered; 1 when none did or no port was found.
int RunProbe(const CliRequest& request, Console& console);

}  // namespace tellwick::cli
