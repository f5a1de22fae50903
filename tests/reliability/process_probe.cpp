#include "process_probe.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <random>
#include <thread>

extern char** environ;

namespace tellwick::testing {

TempImageFile::TempImageFile(const std::vector<std::uint8_t>& bytes) {
    char name[] = "/tmp/tellwick-reliability-XXXXXX.bin";
    const int fd = mkstemps(name, 4);
    if (fd < 0)
        return;
    close(fd);
    path_ = name;
    std::ofstream(path_, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

TempImageFile::~TempImageFile() {
    if (!path_.empty())
        unlink(path_.c_str());
}

ChildExit RunProgram(const std::vector<std::string>& argv, std::chrono::milliseconds deadline) {
    ChildExit result;
    int err_pipe[2];
    if (pipe2(err_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return result;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    const auto start = std::chrono::steady_clock::now();
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(err_pipe[1]);
    if (rc != 0) {
        close(err_pipe[0]);
        return result;
    }
    result.started = true;
    int status = 0;
    char buf[1024];
    for (;;) {
        pollfd pfd{err_pipe[0], POLLIN, 0};
        poll(&pfd, 1, 10);
        ssize_t n;
        while ((n = read(err_pipe[0], buf, sizeof buf)) > 0) {
            result.err.append(buf, static_cast<std::size_t>(n));
        }
        if (waitpid(pid, &status, WNOHANG) == pid)
            break;
        if (!result.killed && std::chrono::steady_clock::now() - start > deadline) {
            kill(pid, SIGKILL);
            result.killed = true;
        }
    }
    ssize_t n;
    while ((n = read(err_pipe[0], buf, sizeof buf)) > 0) {
        result.err.append(buf, static_cast<std::size_t>(n));
    }
    close(err_pipe[0]);
    result.elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    if (WIFEXITED(status))
        result.exit_code = WEXITSTATUS(status);
    return result;
}

}  // namespace tellwick::testing
