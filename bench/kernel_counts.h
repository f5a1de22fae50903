// What the kernel counts for a program while it runs: its system calls, its context switches
// and the CPU time of all its threads, through `perf stat` (linux-perf), which counts in the
// kernel without stopping the program at each call as a tracer would.
//
// Counting system calls is not free: the tracepoint sends every call of the counted program
// through the kernel's slow entry path, which on a virtual machine can cost more than the call
// itself (a 64 KiB update measured 86 ms of CPU alone and 367 ms with the count). So the CPU
// time comes from a run that counts no system calls, and the calls from a run of their own.
#pragma once

#include <sys/types.h>
#include <string>
#include <vector>

namespace tellwick::bench {

// What one counted run counts.
enum class Counting {
    Cpu,       // CPU time and context switches: the program runs at its own cost
    Syscalls,  // system calls and context switches: the program's calls cost more meanwhile
};

struct KernelCounts {
    bool counted = false;  // perf ran and wrote its figures
    double cpu_seconds = 0;
    double syscalls = 0;
    double context_switches = 0;
    KernelCounts& operator+=(const KernelCounts& other);
    // The CPU time and context switches of a Cpu run with the system calls of a Syscalls run.
    static KernelCounts Joined(const KernelCounts& cpu, const KernelCounts& calls);
};

// True when `perf stat` can count system calls here (linux-perf installed, and the kernel lets
// this user count); asked once.
bool CanCountSyscalls();

// `argv` run under `perf stat`, its figures written to `file`; `argv` as it is when the
// kernel's counts cannot be had.
std::vector<std::string> Counted(const std::vector<std::string>& argv, const std::string& file,
                                 Counting what);

// The figures that perf wrote to `file`.
KernelCounts ReadCounts(const std::string& file);

// Counts a running process (such as Wine's server) from now until Stop.
class AttachedCount {
public:
    AttachedCount(pid_t pid, std::string file, Counting what);
    ~AttachedCount();
    AttachedCount(const AttachedCount&) = delete;
    AttachedCount& operator=(const AttachedCount&) = delete;
    KernelCounts Stop();

private:
    pid_t perf_ = -1;
    std::string file_;
};

}  // namespace tellwick::bench
