// What the process's console needs before the tool reads its arguments, writes or starts a
// thread.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace tellwick::cli {

// POSIX: a closed standard stream gets a placeholder, so that no descriptor opened later
// takes its number; a reader that goes away (`| head`) must not end an update half done, so
// writes to it fail quietly instead of raising SIGPIPE. Windows: the progress bar's control
// sequences are interpreted by the console rather than printed, and the UTF-8 that the tool
// writes is shown as UTF-8; both are put back as they were when the tool ends.
void PrepareConsole();

// The arguments as UTF-8. POSIX: as they came. Windows: read again from the wide command
// line, since the narrow `argv` holds them in the ANSI code page, where a path outside it is
// lost.
std::vector<std::string> CommandLineArguments(int argc, char** argv);

// A second descriptor for writes to what `fd` writes to, writes that never wait for a reader:
// for a terminal, a pipe or a device, one of its own whose writes take what fits and refuse
// the rest (EAGAIN); for a regular file, which takes what it is given, a duplicate that
// shares its position. -1 when there is none (a socket, Windows): every write then goes
// through a queue. The caller closes it.
int OpenWriteThatNeverWaits(int fd);

// The columns of the terminal on `fd` (Windows: the console of standard error), or 0 when it
// is none or will not say.
std::size_t TerminalWidth(int fd);

}  // namespace tellwick::cli
