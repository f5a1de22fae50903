// A program run as a child process of the test: tellwick-cli, tellwick-devsim or any other.
// Its standard output is on a pipe, its standard error on a pipe or a terminal of its own (or
// left to the test's), and every wait for it has a bound. The one launcher of the tests.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tellwick::testing {

// What a child left behind once it ended.
struct ChildResult {
    int exit_code = -1;  // the exit status, or -1 when ended by a signal
    std::string out;
    std::string err;
};

// Where the child's input and output go and what it finds in its environment.
struct SpawnOptions {
    bool stderr_on_terminal = false;  // a pseudo-terminal instead of the pipe
    bool stderr_inherited = false;    // the test's own stderr, so that it shows in the log
    std::string stdin_path;           // a file for stdin instead of the test's, such as /dev/null
    std::string stdout_path;          // a file for stdout instead of the pipe, such as /dev/full
    std::string stderr_path;          // the same for stderr
    bool stdout_closed = false;
    std::vector<std::string> env;  // "NAME=value", added to this process's environment
};

inline SpawnOptions StderrOnTerminal(bool on_terminal) {
    SpawnOptions o;
    o.stderr_on_terminal = on_terminal;
    return o;
}
inline SpawnOptions StderrInherited() {
    SpawnOptions o;
    o.stderr_inherited = true;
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

class ChildProcess {
public:
    // Starts `program` (a path) with `args`; throws when it cannot.
    ChildProcess(const std::string& program, const std::vector<std::string>& args,
                 const SpawnOptions& spawn = {});
    ~ChildProcess();  // kills a child still running
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // The next line of stdout not read by ReadLine yet, without its newline; empty at the end
    // or on time-out.
    std::string ReadLine(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Collects output until `pred` holds for stderr so far; false on time-out or exit.
    bool WaitForStderr(const std::function<bool(const std::string&)>& pred,
                       std::chrono::milliseconds timeout);
    // The same for stdout.
    bool WaitForStdout(const std::function<bool(const std::string&)>& pred,
                       std::chrono::milliseconds timeout);
    void Signal(int signal);
    // Collects the rest of the output and the exit status; nothing on time-out (the child is
    // then killed by the destructor).
    std::optional<ChildResult> Wait(std::chrono::milliseconds timeout);
    // Ends the child, with SIGTERM first when `terminate`: its exit status, or -1 when it did
    // not end within 10 s or was ended by a signal.
    int Finish(bool terminate);
    const std::string& err() const { return err_; }

private:
    bool Pump(std::chrono::steady_clock::time_point until);  // false once both outputs ended
    bool PumpUntil(const std::string& output, const std::function<bool(const std::string&)>& pred,
                   std::chrono::milliseconds timeout);

    pid_t pid_ = -1;
    int out_fd_ = -1;
    int err_fd_ = -1;
    std::string out_;
    std::string err_;
    int exit_code_ = -1;
    std::size_t lines_read_ = 0;  // how much of out_ ReadLine has handed out
};

}  // namespace tellwick::testing
