#include "cli_process.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace tellwick::cli::testing {

CliProcess::CliProcess(const std::vector<std::string>& args, const SpawnOptions& spawn) {
    const bool stderr_on_terminal = spawn.stderr_on_terminal;
    int out_pipe[2];
    if (pipe2(out_pipe, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe");
    int err_read = -1;
    int err_write = -1;
    if (stderr_on_terminal) {
        termios raw{};
        cfmakeraw(&raw);  // no newline translation: the test sees the bytes written
        if (openpty(&err_read, &err_write, nullptr, &raw, nullptr) != 0) {
            throw std::runtime_error("openpty");
        }
        fcntl(err_read, F_SETFD, FD_CLOEXEC);
        fcntl(err_write, F_SETFD, FD_CLOEXEC);
    } else {
        int err_pipe[2];
        if (pipe2(err_pipe, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe");
        err_read = err_pipe[0];
        err_write = err_pipe[1];
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err_write, STDERR_FILENO);
    if (!spawn.stdout_path.empty()) {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, spawn.stdout_path.c_str(),
                                         O_WRONLY, 0);
    }
    if (!spawn.stderr_path.empty()) {
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, spawn.stderr_path.c_str(),
                                         O_WRONLY, 0);
    }
    if (spawn.stdout_closed)
        posix_spawn_file_actions_addclose(&actions, STDOUT_FILENO);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // The child starts with the ordinary signal state, whatever this test process blocks.
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGHUP);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<char*> argv;
    std::string program = TELLWICK_CLI_PATH;
    argv.push_back(program.data());
    std::vector<std::string> copies = args;
    for (auto& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<char*> env;
    for (char** e = environ; *e != nullptr; ++e) env.push_back(*e);
    std::vector<std::string> extra = spawn.env;
    for (auto& e : extra) env.push_back(e.data());
    env.push_back(nullptr);
    const int rc = posix_spawn(&pid_, program.c_str(), &actions, &attr, argv.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    close(out_pipe[1]);
    close(err_write);
    out_fd_ = out_pipe[0];
    err_fd_ = err_read;
    if (rc != 0)
        throw std::runtime_error("posix_spawn " + program);
}

CliProcess::~CliProcess() {
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (out_fd_ >= 0)
        close(out_fd_);
    if (err_fd_ >= 0)
        close(err_fd_);
}

bool CliProcess::Pump(std::chrono::steady_clock::time_point until) {
    pollfd fds[2] = {{out_fd_, POLLIN, 0}, {err_fd_, POLLIN, 0}};
    if (out_fd_ < 0 && err_fd_ < 0)
        return false;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    const int ready = poll(fds, 2, static_cast<int>(std::max<std::int64_t>(left.count(), 0)));
    if (ready <= 0)
        return true;
    const auto drain = [](int& fd, short revents, std::string& into) {
        if (fd < 0 || revents == 0)
            return;
        char buffer[4096];
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n > 0) {
            into.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0 || errno != EINTR) {  // a terminal reports EIO once the child is gone
            close(fd);
            fd = -1;
        }
    };
    drain(out_fd_, fds[0].revents, out_);
    drain(err_fd_, fds[1].revents, err_);
    return out_fd_ >= 0 || err_fd_ >= 0;
}

bool CliProcess::WaitFor(const std::string& output,
                         const std::function<bool(const std::string&)>& pred,
                         std::chrono::milliseconds timeout) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (!pred(output)) {
        if (std::chrono::steady_clock::now() >= until || !Pump(until))
            return pred(output);
    }
    return true;
}

bool CliProcess::WaitForStderr(const std::function<bool(const std::string&)>& pred,
                               std::chrono::milliseconds timeout) {
    return WaitFor(err_, pred, timeout);
}

bool CliProcess::WaitForStdout(const std::function<bool(const std::string&)>& pred,
                               std::chrono::milliseconds timeout) {
    return WaitFor(out_, pred, timeout);
}

void CliProcess::Signal(int signal) {
    kill(pid_, signal);
}

std::optional<CliResult> CliProcess::Wait(std::chrono::milliseconds timeout) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < until && Pump(until)) {
    }
    if (out_fd_ >= 0 || err_fd_ >= 0)
        return std::nullopt;  // still running: the destructor kills
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    CliResult result;
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = out_;
    result.err = err_;
    return result;
}

CliResult RunCli(const std::vector<std::string>& args, std::chrono::milliseconds timeout,
                 const SpawnOptions& spawn) {
    CliProcess process(args, spawn);
    auto result = process.Wait(timeout);
    if (!result) {
        ADD_FAILURE() << "tellwick-cli did not end within " << timeout.count() << " ms; stderr:\n"
                      << process.err();
        return {};
    }
    return *result;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::string LastLine(const std::string& text) {
    const auto lines = Lines(text);
    return lines.empty() ? std::string() : lines.back();
}

}  // namespace tellwick::cli::testing
