// What the kernel counts for a program while it runs: the CPU time and context switches of all
// its threads, from the kernel's own accounting, and its system calls, through `perf stat`
// (linux-perf), which counts in the kernel without stopping the program at each call as a
// tracer would.
//
// Counting is not free: the system call tracepoint sends every call of the counted program
// through the kernel's slow entry path, and even perf's CPU clock hooks every context switch,
// which on a virtual machine can cost more than the work counted (a 64 KiB update measured
// 86 ms of CPU alone and 367 ms with the calls counted; a 256 KiB one about 0.36 s alone and
// 1.2 s under perf's CPU clock). So the CPU time and context switches come from a run that
// perf does not watch, as the kernel accounts them to the process anyway, and the system
// calls from a run of their own.
#pragma once

#include <sys/types.h>
#include <string>
#include <vector>

#include "child_process.h"

namespace tellwick::bench {

// What one counted run counts.
enum class Counting {
    Cpu,       // CPU time and context switches, as the kernel accounts them: no perf
    Syscalls,  // system calls, through perf: the program's calls cost more meanwhile
};

struct KernelCounts {
    bool counted = false;           // the figures could be had
    bool syscalls_counted = false;  // perf counted the system calls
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

// `argv` run under `perf stat` for a Syscalls count, its figures written to `file`; `argv` as
// it is for a Cpu count, or when the kernel's counts cannot be had.
std::vector<std::string> Counted(const std::vector<std::string>& argv, const std::string& file,
                                 Counting what);
// Whether the program measured in a `Counted` run is the child's own child.
bool MeasuredIsGrandchild(Counting what);
// The counts of a finished `Counted` run: from the kernel's accounting of the child for Cpu,
// from what perf wrote to `file` for Syscalls.
KernelCounts CountsOf(const ChildResult& child, const std::string& file, Counting what);

// The figures that perf wrote to `file`.
KernelCounts ReadCounts(const std::string& file);

// Counts a running process (such as Wine's server) from now until Stop: its CPU time and
// context switches from /proc, or its system calls through perf.
class AttachedCount {
public:
    AttachedCount(pid_t pid, std::string file, Counting what);
    ~AttachedCount();
    AttachedCount(const AttachedCount&) = delete;
    AttachedCount& operator=(const AttachedCount&) = delete;
    KernelCounts Stop();

private:
    pid_t pid_;
    pid_t perf_ = -1;
    std::string file_;
    Counting what_;
    KernelCounts at_start_;  // Cpu: the process's accounting when the count began
};

}  // namespace tellwick::bench
