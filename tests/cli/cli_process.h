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

class CliProcess {
public:
    explicit CliProcess(const std::vector<std::string>& args, bool stderr_on_terminal = false);
    ~CliProcess();  // kills a child still running
    CliProcess(const CliProcess&) = delete;
    CliProcess& operator=(const CliProcess&) = delete;

    // Collects output until `pred` holds for stderr so far; false on time-out or exit.
    bool WaitForStderr(const std::function<bool(const std::string&)>& pred,
                       std::chrono::milliseconds timeout);
    void Signal(int signal);
    // Collects the rest of the output and the exit status; nothing on time-out (the child is
    // then killed).
    std::optional<CliResult> Wait(std::chrono::milliseconds timeout);
    const std::string& err() const { return err_; }

private:
    bool Pump(std::chrono::steady_clock::time_point until);  // false once both outputs ended

    pid_t pid_ = -1;
    int out_fd_ = -1;
    int err_fd_ = -1;
    std::string out_;
    std::string err_;
};

// Runs to the end; fails the test when it takes longer than `timeout`.
CliResult RunCli(const std::vector<std::string>& args,
                 std::chrono::milliseconds timeout = std::chrono::seconds(60));

// The last line of a text, without its newline.
std::string LastLine(const std::string& text);
std::vector<std::string> Lines(const std::string& text);

}  // namespace tellwick::cli::testing
