#include "kernel_counts.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

extern char** environ;

namespace tellwick::bench {
namespace {

// CPU time (task-clock, in ms) or system calls (every entry to the kernel's system call
// table), and context switches, voluntary and not, of every thread of the program.
const char* Events(Counting what) {
    return what == Counting::Cpu ? "task-clock,context-switches"
                                 : "raw_syscalls:sys_enter,context-switches";
}

pid_t Spawn(const std::vector<std::string>& argv, bool quiet) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (quiet) {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    }
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

int WaitFor(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

KernelCounts& KernelCounts::operator+=(const KernelCounts& other) {
    counted = counted && other.counted;
    cpu_seconds += other.cpu_seconds;
    syscalls += other.syscalls;
    context_switches += other.context_switches;
    return *this;
}

bool CanCountSyscalls() {
    static const bool can = [] {
        const pid_t pid = Spawn(
            {"perf", "stat", "-e", Events(Counting::Syscalls), "-x,", "-o", "/dev/null", "true"},
            /*quiet=*/true);
        return pid > 0 && WaitFor(pid) == 0;
    }();
    return can;
}

KernelCounts KernelCounts::Joined(const KernelCounts& cpu, const KernelCounts& calls) {
    KernelCounts joined = cpu;
    joined.counted = cpu.counted && calls.counted;
    joined.syscalls = calls.syscalls;
    return joined;
}

std::vector<std::string> Counted(const std::vector<std::string>& argv, const std::string& file,
                                 Counting what) {
    if (!CanCountSyscalls())
        return argv;
    std::vector<std::string> cmd{"/usr/bin/env", "perf", "stat", "-e", Events(what),
                                 "-x,",          "-o",   file,   "--"};
    cmd.insert(cmd.end(), argv.begin(), argv.end());
    return cmd;
}

KernelCounts ReadCounts(const std::string& file) {
    KernelCounts counts;
    std::ifstream in(file);
    std::string line;
    int found = 0;
    // CSV lines: value,unit,event,...
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::stringstream fields(line);
        std::string value, unit, event;
        std::getline(fields, value, ',');
        std::getline(fields, unit, ',');
        std::getline(fields, event, ',');
        const double v = std::atof(value.c_str());
        if (event.rfind("task-clock", 0) == 0) {
            counts.cpu_seconds = v / 1000.0;
            ++found;
        } else if (event == "raw_syscalls:sys_enter") {
            counts.syscalls = v;
            ++found;
        } else if (event == "context-switches") {
            counts.context_switches = v;
            ++found;
        }
    }
    // Two of the three: a run counts either CPU time or system calls, and context switches.
    counts.counted = found == 2;
    return counts;
}

AttachedCount::AttachedCount(pid_t pid, std::string file, Counting what) : file_(std::move(file)) {
    if (CanCountSyscalls())
        perf_ = Spawn(
            {"perf", "stat", "-e", Events(what), "-x,", "-o", file_, "-p", std::to_string(pid)},
            /*quiet=*/true);
}

AttachedCount::~AttachedCount() {
    Stop();
}

KernelCounts AttachedCount::Stop() {
    if (perf_ <= 0)
        return {};
    kill(perf_, SIGINT);
    WaitFor(perf_);
    perf_ = -1;
    return ReadCounts(file_);
}

}  // namespace tellwick::bench
