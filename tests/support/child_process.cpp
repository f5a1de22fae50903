/*
 * Starts a program with posix_spawn, its stdout on a pipe and its stderr on a pipe, a raw
 * pseudo-terminal, a file or the test's own stderr. The test keeps only the read ends. Pump polls
 * both of them and appends whatever arrives to out_ and err_, closing each end on end of file or
 * error. ReadLine, the WaitFor methods and Wait are all loops over Pump with a deadline. Wait
 * reaps the child once both outputs have ended. A child that was never reaped is killed and reaped
 * by the destructor.
 */
#include "support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <stdexcept>

#include "support/wait_for.h"

// The test's own environment, copied into the child's before the extra entries from SpawnOptions.
extern char** environ;

namespace tellwick::testing {

namespace {

// The read end and the child's end of what becomes its stderr.
std::pair<int, int> StderrChannel(const SpawnOptions& spawn) {
    int ends[2] = {-1, -1};
    // Nothing is opened, so the child keeps the stderr it inherits from the test.
    if (spawn.stderr_inherited)
        return {-1, -1};
    if (spawn.stderr_on_terminal) {
        termios raw{};
        // In raw mode the terminal passes each byte through unchanged, so "\n" is not turned into
        // "\r\n".
        cfmakeraw(&raw);  // no newline translation: the test sees the bytes written
        if (openpty(&ends[0], &ends[1], nullptr, &raw, nullptr) != 0)
            throw std::runtime_error("openpty");
        // Both ends are close-on-exec. The child's dup2 copy on fd 2 does not carry the flag, so
        // only that copy survives the exec.
        fcntl(ends[0], F_SETFD, FD_CLOEXEC);
        fcntl(ends[1], F_SETFD, FD_CLOEXEC);
    } else if (pipe2(ends, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe");
    }
    return {ends[0], ends[1]};
}

}  // namespace

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& args,
                           const SpawnOptions& spawn) {
    // Close-on-exec here for the same reason as the stderr channel: only the fd 1 copy made by
    // dup2 reaches the child.
    int out_pipe[2];
    if (pipe2(out_pipe, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe");
    const auto [err_read, err_write] = StderrChannel(spawn);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!spawn.stdin_path.empty())
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, spawn.stdin_path.c_str(), O_RDONLY,
                                         0);
    // File actions run in order, so a later open or close on fd 1 replaces this pipe. The pipe's
    // own end is then closed at exec, and the test reads end of file at once.
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], STDOUT_FILENO);
    if (err_write >= 0)
        posix_spawn_file_actions_adddup2(&actions, err_write, STDERR_FILENO);
    if (!spawn.stdout_path.empty()) {
        // There is no O_CREAT, so the path must already exist, as /dev/full does.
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
    // Signals blocked or ignored by the test would otherwise pass to the child: its mask is
    // emptied and these four are reset to their defaults.
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGHUP);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<std::string> copies = args;
    // argv[0] is the program path itself, followed by the given arguments.
    copies.insert(copies.begin(), program);
    std::vector<char*> argv;
    for (auto& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<char*> env;
    for (char** e = environ; *e != nullptr; ++e) env.push_back(*e);
    // The extra entries are copied so that their buffers stay alive until posix_spawn has read
    // them.
    std::vector<std::string> extra = spawn.env;
    for (auto& e : extra) env.push_back(e.data());
    env.push_back(nullptr);
    const int rc = posix_spawn(&pid_, program.c_str(), &actions, &attr, argv.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    // The parent's copies of the write ends are closed so that end of file arrives as soon as the
    // child closes its own.
    close(out_pipe[1]);
    if (err_write >= 0)
        close(err_write);
    out_fd_ = out_pipe[0];
    err_fd_ = err_read;
    if (rc != 0) {
        pid_ = -1;
        throw std::runtime_error("posix_spawn " + program);
    }
}

// SIGKILL cannot be caught, so the waitpid after it returns and the child is reaped.
ChildProcess::~ChildProcess() {
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (out_fd_ >= 0)
        close(out_fd_);
    if (err_fd_ >= 0)
        close(err_fd_);
}

bool ChildProcess::Pump(std::chrono::steady_clock::time_point until) {
    // poll ignores a negative fd, so an output that has already ended is skipped.
    pollfd fds[2] = {{out_fd_, POLLIN, 0}, {err_fd_, POLLIN, 0}};
    if (out_fd_ < 0 && err_fd_ < 0)
        return false;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    // The remaining time is clamped to 0 once the deadline has passed. A time-out or an
    // interrupted poll returns true, and the caller checks the clock.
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

bool ChildProcess::PumpUntil(const std::string& output,
                             const std::function<bool(const std::string&)>& pred,
                             std::chrono::milliseconds timeout) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    // The predicate is checked before each pump, and once more when the deadline passes or both
    // outputs end, so output that arrived last still counts.
    while (!pred(output)) {
        if (std::chrono::steady_clock::now() >= until || !Pump(until))
            return pred(output);
    }
    return true;
}

std::string ChildProcess::ReadLine(std::chrono::milliseconds timeout) {
    // lines_read_ is an offset into out_. For example, with out_ "ab\ncd" and offset 0, the
    // newline is at 2, so "ab" is returned and the offset becomes 3; the next call waits for
    // another newline after "cd".
    const auto unread_line = [&](const std::string& out) {
        return out.find('\n', lines_read_) != std::string::npos;
    };
    if (!WaitForStdout(unread_line, timeout))
        return {};
    const std::size_t nl = out_.find('\n', lines_read_);
    std::string line = out_.substr(lines_read_, nl - lines_read_);
    lines_read_ = nl + 1;
    return line;
}

bool ChildProcess::WaitForStderr(const std::function<bool(const std::string&)>& pred,
                                 std::chrono::milliseconds timeout) {
    return PumpUntil(err_, pred, timeout);
}

bool ChildProcess::WaitForStdout(const std::function<bool(const std::string&)>& pred,
                                 std::chrono::milliseconds timeout) {
    return PumpUntil(out_, pred, timeout);
}

void ChildProcess::Signal(int signal) {
    if (pid_ > 0)
        kill(pid_, signal);
}

std::optional<ChildResult> ChildProcess::Wait(std::chrono::milliseconds timeout) {
    // The child has already been reaped, so the stored result is returned again.
    if (pid_ < 0)
        return ChildResult{exit_code_, out_, err_};  // waited for already
    const auto until = std::chrono::steady_clock::now() + timeout;
    // Output is collected until the deadline or until both ends have closed.
    while (std::chrono::steady_clock::now() < until && Pump(until)) {
    }
    if (out_fd_ >= 0 || err_fd_ >= 0)
        return std::nullopt;  // still running: the destructor kills
    // Both outputs ended; a child that closed them early may still run for a moment.
    int status = 0;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    // The child is polled every 10 ms without blocking, for whatever time is left of the same
    // deadline.
    if (!WaitFor([&] { return waitpid(pid_, &status, WNOHANG) == pid_; },
                 std::max(left, std::chrono::milliseconds(0)), std::chrono::milliseconds(10)))
        return std::nullopt;
    pid_ = -1;
    // A child ended by a signal reports -1 instead of an exit status.
    exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return ChildResult{exit_code_, out_, err_};
}

int ChildProcess::Finish(bool terminate) {
    if (terminate)
        Signal(SIGTERM);
    const auto result = Wait(std::chrono::seconds(10));
    return result ? result->exit_code : -1;
}

}  // namespace tellwick::testing
