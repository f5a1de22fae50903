// What the process's console needs before the tool writes to it or starts a thread.
#pragma once

namespace tellwick::cli {

// POSIX: a reader that goes away (`| head`) must not end an update half done, so writes to
// it fail quietly instead of raising SIGPIPE. Windows: the progress bar's control sequences
// are interpreted by the console rather than printed.
void PrepareConsole();

}  // namespace tellwick::cli
