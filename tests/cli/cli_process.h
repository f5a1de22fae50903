// The built tellwick-cli as a child process of the test (the tests' one launcher, with the
// program's path filled in), and the lines of what it wrote.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "support/child_process.h"

namespace tellwick::cli::testing {

using CliResult = tellwick::testing::ChildResult;
using tellwick::testing::SpawnOptions;
using tellwick::testing::StderrOnTerminal;
using tellwick::testing::StderrTo;
using tellwick::testing::StdoutClosed;
using tellwick::testing::StdoutTo;
using tellwick::testing::WithEnv;

class CliProcess : public tellwick::testing::ChildProcess {
public:
    explicit CliProcess(const std::vector<std::string>& args, bool stderr_on_terminal = false)
        : CliProcess(args, StderrOnTerminal(stderr_on_terminal)) {}
    CliProcess(const std::vector<std::string>& args, const SpawnOptions& spawn)
        : ChildProcess(TELLWICK_CLI_PATH, args, spawn) {}
};

// Runs to the end; fails the test when it takes longer than `timeout`.
CliResult RunCli(const std::vector<std::string>& args,
                 std::chrono::milliseconds timeout = std::chrono::seconds(60),
                 const SpawnOptions& spawn = {});

// The last line of a text, without its newline.
std::string LastLine(const std::string& text);
std::vector<std::string> Lines(const std::string& text);

}  // namespace tellwick::cli::testing
