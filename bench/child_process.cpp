/*
 * Starts a program as a child process with its stdout and stderr on non-blocking pipes and watches
 * it until it exits, killing it once its time limit passes. Every 20 ms the loop drains both
 * pipes, samples the measured process's VmHWM, thread count and open descriptors from /proc, and
 * polls for the exit without blocking. The exit status and the kernel's rusage come from wait4,
 * which reaps the child itself; the /proc samples cover either the child or, when the child only
 * launches the measured program, the child's first child. SelfPath gives the benchmark's own
 * executable so that it can run itself in a child mode.
 */
#include "child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>

// Passed to posix_spawn so that the child inherits this process's environment.
extern char** environ;

namespace tellwick::bench {
namespace {

double Seconds(const timeval& tv) {
    return static_cast<double>(tv.tv_sec) + tv.tv_usec / 1e6;
}

// Reads until the pipe is empty or closed: the read end is non-blocking, so an empty pipe ends the
// loop with EAGAIN instead of waiting, and only EINTR is retried.
void Drain(int fd, std::string& into) {
    char buf[4096];
    for (;;) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n > 0) {
            into.append(buf, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        return;
    }
}

// Walks back over up to `lines` newlines and keeps what follows the last one reached; with fewer
// newlines than asked the whole text comes back. For "a\nb\nc" and 2 lines: pos 5, newline at 3,
// then newline at 1, so the result is "b\nc".
std::string LastLines(const std::string& text, int lines) {
    std::size_t pos = text.size();
    while (lines-- > 0 && pos > 0) {
        const std::size_t nl = text.rfind('\n', pos - 1);
        if (nl == std::string::npos)
            return text;
        pos = nl;
        if (pos == 0)
            break;
    }
    return text.substr(pos == 0 ? 0 : pos + 1);
}

// A number field of /proc/PID/status, or 0 once the process has exited.
long StatusField(pid_t pid, const std::string& field) {
    // A process that is gone leaves no status file, so the loop reads nothing and the field comes
    // out as 0.
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        // Prefix match at the start of the line; atol skips the tab after the field name and stops
        // at a unit such as "kB".
        if (line.rfind(field, 0) == 0)
            return std::atol(line.c_str() + field.size());
    }
    return 0;
}

// Counts the entries of /proc/PID/fd, one per open descriptor; the first error, such as the
// process having exited, ends the count with what was seen so far.
long OpenDescriptors(pid_t pid) {
    std::error_code ec;
    long count = 0;
    for (std::filesystem::directory_iterator it("/proc/" + std::to_string(pid) + "/fd", ec), end;
         !ec && it != end; it.increment(ec)) {
        ++count;
    }
    return count;
}

// The peak resident set of the process's own memory since its exec (VmHWM), or 0 once it has
// exited. The kernel's ru_maxrss will not do for a spawned child: at exec it takes over the
// high-water mark of the memory it leaves, which a spawned child shares with this process.
long PeakRssKib(pid_t pid) {
    return StatusField(pid, "VmHWM:");
}

// The first child of `pid`, or 0 while it has none.
pid_t FirstChild(pid_t pid) {
    const std::string id = std::to_string(pid);
    // The children file of the main thread lists the pids it forked, separated by spaces; only the
    // first is read.
    std::ifstream children("/proc/" + id + "/task/" + id + "/children");
    long child = 0;
    return children >> child ? static_cast<pid_t>(child) : 0;
}

}  // namespace

std::string SelfPath() {
    char buf[PATH_MAX];
    // readlink does not terminate the string, so its length builds the result; a failure gives an
    // empty path.
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

ChildResult RunChild(const std::vector<std::string>& argv, std::chrono::milliseconds limit,
                     bool measured_is_grandchild) {
    ChildResult result;
    int out_pipe[2];
    int err_pipe[2];
    // O_CLOEXEC keeps these pipe ends out of the child after exec, while dup2 gives descriptors 1
    // and 2 copies without that flag; O_NONBLOCK lets Drain return on an empty pipe.
    if (pipe2(out_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return result;
    if (pipe2(err_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        close(out_pipe[0]);
        close(out_pipe[1]);
        return result;
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Stdin is /dev/null so that the child can never wait on the terminal.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);

    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    const auto start = std::chrono::steady_clock::now();
    result.start = start;
    pid_t pid = -1;
    // posix_spawn takes args[0] as a path and does not search PATH.
    const int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The write ends are closed here so that the pipes report end of file once the child and its
    // descendants have closed theirs.
    close(out_pipe[1]);
    close(err_pipe[1]);
    if (rc != 0) {
        close(out_pipe[0]);
        close(err_pipe[0]);
        result.err_tail = "cannot start " + argv[0];
        return result;
    }
    result.started = true;

    std::string err;
    const auto deadline = start + limit;
    int status = 0;
    rusage usage{};
    // With a grandchild to measure, no pid is known yet; FirstChild is asked on each pass until
    // perf (or whatever runs in between) has forked it.
    pid_t measured = measured_is_grandchild ? 0 : pid;
    for (;;) {
        pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
        // Waits at most 20 ms for output; this interval also sets how often the peaks are sampled.
        poll(fds, 2, 20);
        Drain(out_pipe[0], result.out);
        Drain(err_pipe[0], err);
        // Read before the exit is collected: the mark is monotonic, so the last look before
        // the exit is the peak, short of what the last 20 ms may add.
        if (measured == 0)
            measured = FirstChild(pid);
        if (measured != 0) {
            result.peak_rss_kib = std::max(result.peak_rss_kib, PeakRssKib(measured));
            result.peak_threads = std::max(result.peak_threads, StatusField(measured, "Threads:"));
            result.peak_fds = std::max(result.peak_fds, OpenDescriptors(measured));
        }
        // WNOHANG keeps the loop sampling; the rusage it fills covers the child and the
        // descendants it waited for.
        const pid_t done = wait4(pid, &status, WNOHANG, &usage);
        if (done == pid)
            break;
        // SIGKILL is sent once; the loop then keeps going until wait4 reaps the killed child.
        if (!result.timed_out && std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            result.timed_out = true;
        }
    }
    result.wall_seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Output written just before the exit is still in the pipes and is collected here.
    Drain(out_pipe[0], result.out);
    Drain(err_pipe[0], err);
    close(out_pipe[0]);
    close(err_pipe[0]);

    // exit_code keeps -1 unless the child exited normally, and signal stays 0 unless a signal
    // ended it.
    if (WIFEXITED(status))
        result.exit_code = WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        result.signal = WTERMSIG(status);
    result.user_seconds = Seconds(usage.ru_utime);
    result.system_seconds = Seconds(usage.ru_stime);
    result.context_switches = usage.ru_nvcsw + usage.ru_nivcsw;
    result.err_tail = LastLines(err, 5);
    return result;
}

}  // namespace tellwick::bench
