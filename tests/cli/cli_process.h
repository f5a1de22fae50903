// Runs the built tellwick-cli as a child process with its stdout and stderr captured: on
// pipes, or stderr on a terminal of its own.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tellwick::cli::testing {

struct CliResult {
    int exit_code = -1;  // the exit status, or -1 when ended by a signal
    std::string out;
    std::string err;
};

// Where the child's output goes and what it finds in its environment.
struct SpawnOptions {
    bool stderr_on_terminal = false;
    std::string stdout_path;  // a file for stdout instead of the pipe, such as /dev/full
    std::string stderr_path;  // the same for stderr
    bool stdout_closed = false;
    std::vector<std::string> env;  // "NAME=value", added to this process's environment
};

inline SpawnOptions StderrOnTerminal(bool on_terminal) {
    SpawnOptions o;
    o.stderr_on_terminal = on_terminal;
    return o;
}
inline SpawnOptions StdoutTo(std::string path) {
    SpawnOptions o;
    o.stdout_path = std::move(path);
    return o;
}
inline SpawnOptions StderrTo(std::string path) {
    SpawnOptions o;
    o.stderr_path = std::move(path);
    return o;
}
inline SpawnOptions StdoutClosed() {
    SpawnOptions o;
    o.stdout_closed = true;
    return o;
}
inline SpawnOptions WithEnv(std::vector<std::string> env) {
    SpawnOptions o;
    o.env = std::move(env);
    return o;
}

class CliProcess {
public:
    explicit CliProcess(const std::vector<std::string>& args, bool stderr_on_terminal = false)
        : CliProcess(args, StderrOnTerminal(stderr_on_terminal)) {}
    CliProcess(const std::vector<std::string>& args, const SpawnOptions& spawn);
    ~CliProcess();  // kills a child still running
    CliProcess(const CliProcess&) = delete;
    CliProcess& operator=(const CliProcess&) = delete;

    // Collects output until `pred` holds for stderr so far; false on time-out or exit.
    bool WaitForStderr(const std::function<bool(const std::string&)>& pred,
                       std::chrono::milliseconds timeout);
    // The same for stdout.
    bool WaitForStdout(const std::function<bool(const std::string&)>& pred,
                       std::chrono::milliseconds timeout);
    void Signal(int signal);
    // Collects the rest of the output and the exit status; nothing on time-out (the child is
    // then killed).
    std::optional<CliResult> Wait(std::chrono::milliseconds timeout);
    const std::string& err() const { return err_; }

private:
    bool Pump(std::chrono::steady_clock::time_point until);  // false once both outputs ended
    bool WaitFor(const std::string& output, const std::function<bool(const std::string&)>& pred,
                 std::chrono::milliseconds timeout);

    pid_t pid_ = -1;
    int out_fd_ = -1;
    int err_fd_ = -1;
    std::string out_;
    std::string err_;
};

// Runs to the end; fails the test when it takes longer than `timeout`.
CliResult RunCli(const std::vector<std::string>& args,
                 std::chrono::milliseconds timeout = std::chrono::seconds(60),
                 const SpawnOptions& spawn = {});

// The last line of a text, without its newline.
std::string LastLine(const std::string& text);
std::vector<std::string> Lines(const std::string& text);

}  // namespace tellwick::cli::testing
