// A program of the project run as a child process with its standard output on a pipe, read
// line by line: tellwick-devsim for the tests that need it as a program of its own.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace tellwick::testing {

class ProgramProcess {
public:
    // Starts `program` (a path) with `args`.
    ProgramProcess(const std::string& program, std::vector<std::string> args);
    ~ProgramProcess();  // kills it if it still runs
    ProgramProcess(const ProgramProcess&) = delete;
    ProgramProcess& operator=(const ProgramProcess&) = delete;

    // The next line of standard output, without its newline; empty at the end or on time-out.
    std::string ReadLine(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Everything up to the end of the output.
    std::string ReadAll(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // The exit status, after SIGTERM if `stop`; -1 if the program did not end in time.
    int Wait(bool stop);

private:
    pid_t pid_ = -1;
    int out_ = -1;
    std::string buffer_;
};

}  // namespace tellwick::testing
