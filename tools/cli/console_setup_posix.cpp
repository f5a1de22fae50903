#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <initializer_list>

#include "console_setup.h"

namespace tellwick::cli {

namespace {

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

void PrepareConsole() {
    GuardClosedStandardStreams();
    std::signal(SIGPIPE, SIG_IGN);
}

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
    return {argv, argv + argc};
}

int OpenWriteThatNeverWaits(int fd) {
    struct stat st {};
    if (fstat(fd, &st) != 0 || S_ISSOCK(st.st_mode))
        return -1;
    if (S_ISREG(st.st_mode))
        return fcntl(fd, F_DUPFD_CLOEXEC, 0);
    // Opened anew, the terminal or pipe gets a description of its own, so the flag that
    // makes its writes refuse rather than wait leaves `fd`, which other programs may share,
    // as it was.
    char path[40];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    return open(path, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}

std::size_t TerminalWidth(int fd) {
    winsize size{};
    if (ioctl(fd, TIOCGWINSZ, &size) != 0)
        return 0;
    return size.ws_col;
}

}  // namespace tellwick::cli
