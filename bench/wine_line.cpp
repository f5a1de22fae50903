/*
 * Updates one simulated device on a pseudo-terminal paced at an emulated baud, first with the
 * Linux tool and then with the Windows tool under Wine, and prints a table comparing them. Update
 * sets up and runs one update. For Wine it points COM1 at a link to the device, restarts Wine's
 * server as a child of this process so its cost can be counted, and starts the tool once before
 * counting. RunWineLine runs each update once for CPU and, where system calls can be counted, once
 * more, joining the two sets of counts into one row.
 */
#include "wine_line.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <thread>

#include "child_process.h"
#include "devsim/pty_device.h"
#include "kernel_counts.h"
#include "line_timeline.h"
#include "report.h"

extern char** environ;

namespace tellwick::bench {
namespace {

// The divisor of the "/ floor" column: 10 + 148 / 11520 × 1000 comes to about 22.85 ms per block.
constexpr double kFloorMs = 10.0 + (138.0 + 10.0) / 11'520.0 * 1000.0;

struct LineRun {
    ChildResult child;
    KernelCounts tool;    // the tool's own process
    KernelCounts server;  // Wine's server meanwhile (none for the Linux tool)
    double block_ms = 0;
    bool intact = false;
};

// Maps a host path onto Wine's Z: drive; "/tmp/a.bin" becomes "Z:\tmp\a.bin".
std::string WindowsPath(const std::string& path) {
    std::string text = "Z:" + path;
    for (char& c : text)
        if (c == '/')
            c = '\\';
    return text;
}

// The command's output and result are dropped; each helper command gets 60 seconds.
void RunQuietly(const std::vector<std::string>& argv) {
    RunChild(argv, std::chrono::seconds(60));
}

// Wine's server in the foreground, a child of this process, so that its cost can be counted.
class WineServer {
public:
    WineServer() {
        const char* argv[] = {"wineserver", "--foreground", "--persistent", nullptr};
        // posix_spawnp searches PATH for the server. On failure pid_ stays -1, and the destructor
        // then only runs --kill.
        if (posix_spawnp(&pid_, argv[0], nullptr, nullptr, const_cast<char**>(argv), environ) != 0)
            pid_ = -1;
    }
    ~WineServer() {
        // Asks the server to end through its own --kill first, then signals the child and reaps it
        // so it leaves no zombie.
        RunQuietly({"/usr/bin/env", "wineserver", "--kill"});
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
};

LineRun Update(const WineLineOptions& o, bool windows, Counting what) {
    LineRun run;
    LineTimeline timeline;
    devsim::DeviceOptions options;
    options.emulate_baud = true;
    options.keep_host_frames = false;
    options.line_probe = &timeline;
    devsim::PtyDevice device(options);
    std::vector<std::string> command;
    std::optional<WineServer> server;
    std::optional<AttachedCount> server_count;
    // Each tool writes its counts to its own file in work_dir.
    const std::string counts = o.work_dir + (windows ? "/wine.counts" : "/linux.counts");
    if (windows) {
        // COM1 is read from the registry when Wine's server starts.
        const std::string link = o.work_dir + "/com1";
        // create_symlink throws if the name already exists, and the device's pseudo-terminal path
        // can differ from run to run, so the old link goes first.
        std::filesystem::remove(link);
        std::filesystem::create_symlink(device.path(), link);
        RunQuietly({"/usr/bin/env", "wine", "reg", "add", "HKLM\\Software\\Wine\\Ports", "/v",
                    "COM1", "/t", "REG_SZ", "/d", link, "/f"});
        // The old server is ended and waited for, so the new one started as a child reads the COM1
        // entry just written.
        RunQuietly({"/usr/bin/env", "wineserver", "--kill"});
        RunQuietly({"/usr/bin/env", "wineserver", "--wait"});
        server.emplace();
        // A Windows program that starts brings the prefix's own services up first; one run
        // of the tool before the count leaves only the update to be counted.
        RunQuietly({"/usr/bin/env", "wine", o.windows_cli, "--version"});
        // Counting starts only after the warm-up run, so the prefix's start-up work stays out of
        // the server's figures.
        server_count.emplace(server->pid(), o.work_dir + "/wineserver.counts", what);
        // perf needs a moment to attach.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        command = {"/usr/bin/env", "wine", o.windows_cli, "flash",
                   "--port",       "COM1", "--image",     WindowsPath(o.image_path)};
    } else {
        command = {o.linux_cli, "flash", "--port", device.path(), "--image", o.image_path};
    }
    // Rounds up to whole 128-byte blocks; 1000 bytes gives 8 blocks. The timeout is then 60 s plus
    // 8 × 200 ms = 61.6 s.
    const auto blocks = (o.image.size() + 127) / 128;
    run.child =
        RunChild(Counted(command, counts, what), std::chrono::milliseconds(60'000 + blocks * 200),
                 MeasuredIsGrandchild(what));
    run.tool = CountsOf(run.child, counts, what);
    // Server counts are taken only in the Wine run; in the Linux run run.server keeps its
    // defaults.
    if (server_count)
        run.server = server_count->Stop();
    // After a failed update the device is not waited for at all.
    const auto summary = device.WaitForUpdate(std::chrono::seconds(run.child.succeeded() ? 5 : 0));
    // Intact only when the device reported an update and its image equals the bytes that were
    // sent.
    run.intact = summary && summary->image == o.image;
    run.block_ms = timeline.Analyse().mean_block_ms;
    return run;
}

}  // namespace

bool RunWineLine(const WineLineOptions& o) {
    // Anything other than exactly "1" in the variable refuses the run before any update starts.
    const char* sandboxed = std::getenv("TELLWICK_IN_SANDBOX");
    if (!sandboxed || std::string(sandboxed) != "1") {
        std::fprintf(stderr, "--wine-cli runs only inside scripts/windows/sandbox.sh\n");
        return false;
    }
    // Each update runs twice: once for its times and CPU, once for its system calls.
    const auto counted = [&o](bool windows) {
        LineRun run = Update(o, windows, Counting::Cpu);
        if (CanCountSyscalls()) {
            const LineRun calls = Update(o, windows, Counting::Syscalls);
            // The second run supplies only the system call counts; the times, block_ms and intact
            // flag come from the CPU run.
            run.tool = KernelCounts::Joined(run.tool, calls.tool);
            run.server = KernelCounts::Joined(run.server, calls.server);
        }
        return run;
    };
    const LineRun linux_run = counted(false);
    const LineRun wine_run = counted(true);
    const double blocks = static_cast<double>((o.image.size() + 127) / 128);
    // Per-MiB CPU divides by the image size in MiB; a 512 KiB image gives 0.5.
    const double mib = static_cast<double>(o.image.size()) / (1024.0 * 1024.0);
    std::printf(
        "One line, the same paced device: tellwick-cli against tellwick-cli.exe under Wine, "
        "a %zu-byte image at 115200 baud emulated\n\n",
        o.image.size());
    std::printf(
        "| Tool | time per block | / floor | CPU per MiB (tool + Wine's server) | system calls "
        "per block (tool + server) | context switches per block (tool + server) | intact |\n");
    std::printf("|---|---:|---:|---:|---:|---:|---:|\n");
    bool ok = true;
    // Prints one row per run, Linux first. A failed or corrupt run still gets its row, but its
    // exit, signal and error tail go to stderr and the return value becomes false.
    for (const auto* run : {&linux_run, &wine_run}) {
        const bool windows = run == &wine_run;
        if (!run->child.succeeded() || !run->intact) {
            std::fprintf(stderr, "%s: exit %d signal %d, %s\n%s\n",
                         windows ? "tellwick-cli.exe" : "tellwick-cli", run->child.exit_code,
                         run->child.signal, run->intact ? "intact" : "not intact",
                         run->child.err_tail.c_str());
            ok = false;
        }
        const double cpu = run->tool.cpu_seconds + run->server.cpu_seconds;
        // Per-block figure of the total. Wine rows add the tool and server parts in brackets, and
        // "n/a" shows where that kind of count was not taken.
        const auto split = [&](double tool, double server, bool counted) {
            if (!counted)
                return std::string("n/a");
            std::string text = Fixed((tool + server) / blocks, 2);
            if (windows)
                text += " (" + Fixed(tool / blocks, 2) + " + " + Fixed(server / blocks, 2) + ")";
            return text;
        };
        std::printf(
            "| %s | %s | %s | %s | %s | %s | %s |\n",
            windows ? "tellwick-cli.exe, Wine" : "tellwick-cli, Linux",
            Fixed(run->block_ms, 2, "ms").c_str(), Fixed(run->block_ms / kFloorMs, 3).c_str(),
            (Fixed(cpu / mib, 3, "s") +
             (windows ? " (" + Fixed(run->tool.cpu_seconds / mib, 3) + " + " +
                            Fixed(run->server.cpu_seconds / mib, 3) + ")"
                      : std::string()))
                .c_str(),
            split(run->tool.syscalls, run->server.syscalls, run->tool.syscalls_counted).c_str(),
            split(run->tool.context_switches, run->server.context_switches, run->tool.counted)
                .c_str(),
            run->intact ? "yes" : "NO");
    }
    const double linux_cpu = linux_run.tool.cpu_seconds;
    const double wine_cpu = wine_run.tool.cpu_seconds + wine_run.server.cpu_seconds;
    // The closing ratios are printed only when the Linux figures are positive, so neither division
    // is by zero.
    if (linux_cpu > 0 && linux_run.block_ms > 0)
        std::printf("\nUnder Wine: %.2fx the CPU, %.3fx the time per block of the Linux build.\n",
                    wine_cpu / linux_cpu, wine_run.block_ms / linux_run.block_ms);
    return ok;
}

}  // namespace tellwick::bench
