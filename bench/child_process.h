// Runs a program as a child process and reports what it cost: CPU time from the kernel's
// accounting, its peak resident memory, its exit, and what it wrote to stdout.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace tellwick::bench {

struct ChildResult {
    bool started = false;
    bool timed_out = false;  // killed after the time limit
    int exit_code = -1;      // -1 when ended by a signal
    int signal = 0;
    double user_seconds = 0;
    double system_seconds = 0;
    long context_switches = 0;  // voluntary and not, of it and the children it waited for
    long peak_rss_kib = 0;      // VmHWM of the program itself
    long peak_threads = 0;      // the most threads seen at once (sampled every 20 ms)
    long peak_fds = 0;          // the most open file descriptors seen at once (likewise)
    double wall_seconds = 0;
    std::chrono::steady_clock::time_point start{};  // when it was started
    std::string out;                                // stdout
    std::string err_tail;  // the last lines of stderr, for a failure message

    double cpu_seconds() const { return user_seconds + system_seconds; }
    bool succeeded() const { return started && !timed_out && exit_code == 0; }
};

// Starts argv[0] (a path) with the given arguments and waits for it, at most `limit`. With
// `measured_is_grandchild`, argv[0] only runs the program that is measured (as `perf stat`
// does): the peak memory, threads and descriptors are those of its first child.
ChildResult RunChild(const std::vector<std::string>& argv, std::chrono::milliseconds limit,
                     bool measured_is_grandchild = false);

// The path of the running executable.
std::string SelfPath();

}  // namespace tellwick::bench
