/*
 * Gathers what the kernel counts for a measured program in one of two ways, chosen by Counting.
 * For Cpu it reads CPU time and context switches from the kernel's own accounting, either of a
 * finished child through its rusage or of a running process by taking /proc differences. For
 * Syscalls it runs `perf stat` as CSV into a file, either wrapped around the command (Counted,
 * which makes the program a grandchild of the spawned process) or attached to a running pid
 * (AttachedCount), and ReadCounts parses that file. Whether perf can be used at all is tried once
 * by CanCountSyscalls and then remembered.
 */
#include "kernel_counts.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

// Passed to posix_spawnp so that perf inherits this process's environment, PATH included.
extern char** environ;

namespace tellwick::bench {
namespace {

// System calls (every entry to the kernel's system call table) and context switches,
// voluntary and not, of every thread of the program.
const char* const kEvents = "raw_syscalls:sys_enter,context-switches";

// The CPU time and context switches the kernel has accounted to process `pid` so far.
KernelCounts ProcessAccounting(pid_t pid) {
    // Returns counted false when /proc/PID/stat cannot be read, for example because the process
    // has exited.
    KernelCounts counts;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    std::getline(stat, text);
    // The fields after the command's name, which ends at the last ')'; utime and stime are the
    // 14th and 15th fields, in clock ticks.
    const auto close = text.rfind(')');
    if (close == std::string::npos)
        return counts;
    // Skips the ") " after the name, so the first field read is field 3, the state; the loop stops
    // after field 15.
    std::stringstream fields(text.substr(close + 2));
    std::string field;
    double ticks = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i >= 14)
            ticks += std::atof(field.c_str());
    }
    // Ticks to seconds: 250 ticks of utime and stime together at 100 ticks a second give 2.5 s.
    counts.cpu_seconds = ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        // Both the voluntary and the non-voluntary counts are added into one figure.
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0 ||
            line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
            counts.context_switches += std::atof(line.substr(line.find(':') + 1).c_str());
    }
    // Set even without a status file, in which case the context switches stay 0.
    counts.counted = true;
    return counts;
}

// posix_spawnp searches PATH, which is how "perf" alone is found; quiet sends perf's stdout and
// stderr to /dev/null. Returns -1 when the spawn fails.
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

// Retries only on EINTR; a child ended by a signal gives -1.
int WaitFor(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

// The sum counts as counted only when every part was, so one missing run marks the whole total.
KernelCounts& KernelCounts::operator+=(const KernelCounts& other) {
    counted = counted && other.counted;
    syscalls_counted = syscalls_counted && other.syscalls_counted;
    cpu_seconds += other.cpu_seconds;
    syscalls += other.syscalls;
    context_switches += other.context_switches;
    return *this;
}

bool CanCountSyscalls() {
    // The static local is initialised once, so the trial perf run happens on the first call only
    // and every later call returns the same answer.
    static const bool can = [] {
        // A trial count of the same events around `true`, with the figures thrown away: a zero
        // exit shows that perf is installed and that the kernel allows this user these events.
        const pid_t pid = Spawn({"perf", "stat", "-e", kEvents, "-x,", "-o", "/dev/null", "true"},
                                /*quiet=*/true);
        return pid > 0 && WaitFor(pid) == 0;
    }();
    return can;
}

// Validity is taken from the Cpu run (counted) and from the Syscalls run (syscalls_counted)
// separately.
KernelCounts KernelCounts::Joined(const KernelCounts& cpu, const KernelCounts& calls) {
    KernelCounts joined = cpu;
    joined.syscalls_counted = calls.syscalls_counted;
    joined.syscalls = calls.syscalls;
    return joined;
}

std::vector<std::string> Counted(const std::vector<std::string>& argv, const std::string& file,
                                 Counting what) {
    // Also returns argv unchanged for Syscalls when perf cannot count, so the run is then an
    // ordinary one.
    if (!MeasuredIsGrandchild(what))
        return argv;
    // RunChild spawns by path, so /usr/bin/env is spawned and finds perf through PATH; env execs
    // perf in its place, and the program perf starts after "--" becomes the grandchild that
    // RunChild measures.
    std::vector<std::string> cmd{"/usr/bin/env", "perf", "stat", "-e", kEvents,
                                 "-x,",          "-o",   file,   "--"};
    cmd.insert(cmd.end(), argv.begin(), argv.end());
    return cmd;
}

bool MeasuredIsGrandchild(Counting what) {
    return what == Counting::Syscalls && CanCountSyscalls();
}

KernelCounts CountsOf(const ChildResult& child, const std::string& file, Counting what) {
    // A Syscalls run whose file was never written comes back uncounted from ReadCounts.
    if (what == Counting::Syscalls)
        return ReadCounts(file);
    KernelCounts counts;
    // The rusage figures are those wait4 returned for the unwrapped child.
    counts.counted = child.started;
    counts.cpu_seconds = child.cpu_seconds();
    counts.context_switches = static_cast<double>(child.context_switches);
    return counts;
}

KernelCounts ReadCounts(const std::string& file) {
    KernelCounts counts;
    std::ifstream in(file);
    std::string line;
    int found = 0;
    // CSV lines: value,unit,event,...
    while (std::getline(in, line)) {
        // perf's CSV output begins with '#' comment lines and may contain blank ones.
        if (line.empty() || line[0] == '#')
            continue;
        std::stringstream fields(line);
        std::string value, unit, event;
        std::getline(fields, value, ',');
        std::getline(fields, unit, ',');
        std::getline(fields, event, ',');
        const double v = std::atof(value.c_str());
        if (event == "raw_syscalls:sys_enter") {
            counts.syscalls = v;
            ++found;
        } else if (event == "context-switches") {
            counts.context_switches = v;
            ++found;
        }
    }
    // Both events must be present; one alone leaves the whole result uncounted.
    counts.counted = found == 2;
    counts.syscalls_counted = counts.counted;
    return counts;
}

AttachedCount::AttachedCount(pid_t pid, std::string file, Counting what)
    : pid_(pid), file_(std::move(file)), what_(what) {
    // Cpu takes a snapshot now for Stop to subtract; Syscalls starts perf attached to the pid, and
    // without perf nothing starts and Stop returns an empty count.
    if (what == Counting::Cpu)
        at_start_ = ProcessAccounting(pid);
    else if (CanCountSyscalls())
        perf_ =
            Spawn({"perf", "stat", "-e", kEvents, "-x,", "-o", file_, "-p", std::to_string(pid)},
                  /*quiet=*/true);
}

AttachedCount::~AttachedCount() {
    // Makes sure an attached perf is stopped and reaped even when Stop was never called.
    Stop();
}

KernelCounts AttachedCount::Stop() {
    if (what_ == Counting::Cpu) {
        if (!at_start_.counted)
            return {};
        KernelCounts now = ProcessAccounting(pid_);
        now.cpu_seconds -= at_start_.cpu_seconds;
        now.context_switches -= at_start_.context_switches;
        // Cleared so that a second Stop, such as the destructor's, returns an empty count instead
        // of subtracting again.
        at_start_.counted = false;
        return now;
    }
    if (perf_ <= 0)
        return {};
    // SIGINT ends perf stat's count, and it writes its figures to the file before exiting; the
    // wait makes sure the file is complete before ReadCounts opens it.
    kill(perf_, SIGINT);
    WaitFor(perf_);
    perf_ = -1;
    return ReadCounts(file_);
}

}  // namespace tellwick::bench
