// tellwick-bench: measures an update against the simulated device and prints the figures as a
// table. Each update runs the tool as a child process, so that its CPU time and peak memory
// come from the kernel's accounting; the device runs here, on a pseudo-terminal, and timestamps
// its end of the line.
//
//   tellwick-bench [--quick] [--throughput-only] [--split-reaction] [--realtime] [--engine] [--cli
//   PATH] [--devices 1,4,8,16] [--lines 1,16,64] [--wine-cli EXE]
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "child_modes.h"
#include "child_process.h"
#include "devsim/pty_device.h"
#include "devsim/sample_image.h"
#include "kernel_counts.h"
#include "line_timeline.h"
#include "rack_scaling.h"
#include "receive_stop.h"
#include "report.h"
#include "stats.h"
#include "wine_line.h"

namespace tellwick::bench {
namespace {

// Bytes a second at 115200 baud; one byte takes 1000 / 11520, about 0.087 ms.
constexpr double kLineBytesPerSecond = 11'520.0;  // 115200 baud, 10 bits a byte
constexpr double kTransmitPauseMs = 10.0;
// Wire bytes of one block frame and of its acknowledgement, the two frames that make up the
// protocol floor per block.
constexpr double kBlockFrameBytes = 138.0;
constexpr double kAckFrameBytes = 10.0;
// Size of the image that Memory sends until the tool's --timeout cuts the update off.
constexpr std::uint32_t kLargestImage = 2'310'720;

struct Options {
    bool quick = false;
    std::string cli;         // tellwick-cli; empty: the benchmark's own engine child
    // Also sets RunChild's limit for that run, 60 s beyond it.
    int large_seconds = 20;  // how long the largest image is sent before --timeout ends it
    int idle_seconds = 10;
    // Shrunk to 32 KiB by --quick.
    std::uint32_t throughput_bytes = 256 * 1024;
    bool throughput_only = false;
    bool split_reaction = false;     // engine child with its own timestamps
    bool realtime = false;           // the device and the tool ahead of other work on the machine
    std::vector<int> device_counts;  // --devices: only the many-devices measurement
    std::vector<int> line_counts{1, 16, 64};  // the full run's lines at once
    std::string wine_cli;                     // --wine-cli: only the Windows build under Wine
};

struct ToolRun {
    ChildResult child;
    // Holds the Cpu run's figures, joined with a second run's system calls in Throughput.
    KernelCounts counts;  // when perf could count them
    LineTimeline::Figures line;
    std::optional<devsim::UpdateSummary> summary;
    // True only when the device's summary came back and holds exactly the bytes that were sent.
    bool image_intact = false;
};

class Workspace {
public:
    // mkdtemp replaces the X's in place, so tmpl holds the created directory's name on success.
    Workspace() {
        char tmpl[] = "/tmp/tellwick-bench-XXXXXX";
        if (mkdtemp(tmpl) != nullptr)
            dir_ = tmpl;
    }
    // Removes the directory and every image and counts file written in it; errors are ignored.
    ~Workspace() {
        std::error_code ec;
        if (!dir_.empty())
            std::filesystem::remove_all(dir_, ec);
    }
    const std::string& dir() const { return dir_; }
    // A file of `size` bytes that look like firmware, the same for every run: the simulated
    // device's sample image, as the tests and the scripts send it.
    std::string WriteImage(std::uint32_t size, std::vector<std::uint8_t>& bytes) const {
        // The caller gets the bytes as well, for comparison with what the device received.
        bytes = devsim::SampleImage(size);
        const std::string path = dir_ + "/image-" + std::to_string(size) + ".bin";
        // The temporary stream is flushed and closed at the end of the statement, so the file is
        // whole before its path is returned.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        return path;
    }

private:
    std::string dir_;
};

std::vector<std::string> FlashCommand(const Options& o, const std::string& port,
                                      const std::string& image, int timeout_seconds) {
    // With a tellwick-cli the update goes through its flash command, and timeout 0 leaves
    // --timeout out.
    if (!o.cli.empty()) {
        std::vector<std::string> cmd{o.cli, "flash", "--port", port, "--image", image};
        if (timeout_seconds > 0) {
            cmd.push_back("--timeout");
            cmd.push_back(std::to_string(timeout_seconds));
        }
        return cmd;
    }
    // The engine child always gets the seconds, where "0" means no limit; --timestamps asks it to
    // print its own rx and tx times.
    std::vector<std::string> cmd{SelfPath(), "--flash-child", port, image,
                                 std::to_string(timeout_seconds)};
    if (o.split_reaction)
        cmd.push_back("--timestamps");
    return cmd;
}

ToolRun Flash(const Options& o, devsim::DeviceOptions device_options, const std::string& image_path,
              const std::vector<std::uint8_t>& image, int timeout_seconds,
              std::chrono::milliseconds limit, Counting what = Counting::Cpu) {
    ToolRun run;
    LineTimeline timeline;
    // The probe must be set before the device is built, so the timeline sees the line from its
    // first byte.
    device_options.line_probe = &timeline;
    devsim::PtyDevice device(device_options);
    const std::string counts_file = image_path + ".counts";
    // Counted may wrap the command in perf, and MeasuredIsGrandchild then tells RunChild to sample
    // perf's child instead of perf itself.
    run.child = RunChild(
        Counted(FlashCommand(o, device.path(), image_path, timeout_seconds), counts_file, what),
        limit, MeasuredIsGrandchild(what));
    run.counts = CountsOf(run.child, counts_file, what);
    if (run.child.succeeded()) {
        // Only a successful run waits, up to 5 s, for the device's summary of the update.
        run.summary = device.WaitForUpdate(std::chrono::seconds(5));
        run.image_intact = run.summary && run.summary->image == image;
    }
    // Wire time per byte goes in only when the device paces the line, since only then is there
    // wire time to take off.
    run.line = timeline.Analyse(device_options.emulate_baud ? 1000.0 / kLineBytesPerSecond : 0);
    return run;
}

struct ReactionParts {
    // All three parts come from steady-clock nanoseconds of two processes, which can be compared
    // because both read the same clock.
    std::vector<double> delivery_ms;    // acceptance's last byte to the host's read of it
    std::vector<double> turnaround_ms;  // that read to the next block written, less 10 ms
    std::vector<double> pickup_ms;      // that write to the device's read of the block
};

// Splits each reaction with the engine child's own timestamps ("rx NS", "tx NS" on stdout).
ReactionParts SplitReactions(const ToolRun& run) {
    std::vector<long long> rx, tx;
    const std::string& out = run.child.out;
    // Splits stdout into lines; a last line without a newline is still read.
    for (std::size_t pos = 0; pos < out.size();) {
        std::size_t end = out.find('\n', pos);
        if (end == std::string::npos)
            end = out.size();
        const std::string line = out.substr(pos, end - pos);
        pos = end + 1;
        long long ns = 0;
        // sscanf only succeeds when the line begins with that literal, so each line lands in at
        // most one list.
        if (std::sscanf(line.c_str(), "rx %lld", &ns) == 1)
            rx.push_back(ns);
        if (std::sscanf(line.c_str(), "tx %lld", &ns) == 1)
            tx.push_back(ns);
    }
    ReactionParts parts;
    const auto& blocks = run.line.block_starts;
    for (const SteadyTime a : run.line.acceptances) {
        const long long at =
            std::chrono::duration_cast<std::chrono::nanoseconds>(a.time_since_epoch()).count();
        // The host's first read at or after the acceptance's last byte was written.
        const auto r = std::lower_bound(rx.begin(), rx.end(), at);
        if (r == rx.end())
            continue;
        // The first frame the host wrote at or after that read, taken as the next block.
        const auto t = std::lower_bound(tx.begin(), tx.end(), *r);
        if (t == tx.end())
            continue;
        // The device's first block start after the acceptance; the last block's acceptance has
        // none and is skipped, as are acceptances with no later read or write.
        const auto b = std::upper_bound(blocks.begin(), blocks.end(), a);
        if (b == blocks.end())
            continue;
        const long long read_at =
            std::chrono::duration_cast<std::chrono::nanoseconds>(b->time_since_epoch()).count();
        // Acceptance at 0, host read at 0.2 ms, write at 10.5 ms and device read at 10.7 ms give
        // 0.2, 0.3 and 0.2 ms.
        parts.delivery_ms.push_back(static_cast<double>(*r - at) / 1e6);
        parts.turnaround_ms.push_back(static_cast<double>(*t - *r) / 1e6 - kTransmitPauseMs);
        parts.pickup_ms.push_back(static_cast<double>(read_at - *t) / 1e6);
    }
    return parts;
}

void Complain(const char* what, const ToolRun& run) {
    // The suffix notes a run killed at the time limit and a missing device summary, followed by
    // the last lines of stderr.
    std::fprintf(stderr, "%s: exit %d signal %d%s%s\n%s\n", what, run.child.exit_code,
                 run.child.signal, run.child.timed_out ? " (killed after the time limit)" : "",
                 run.summary ? "" : ", no summary from the device", run.child.err_tail.c_str());
}

double MiB(double bytes) {
    return bytes / (1024.0 * 1024.0);
}

void Throughput(const Options& o, const Workspace& ws, Report& report, bool& ok) {
    std::vector<std::uint8_t> image;
    const std::string path = ws.WriteImage(o.throughput_bytes, image);
    devsim::DeviceOptions dev;
    // Pacing the line at 115200 baud makes the block times comparable with the protocol floor.
    dev.emulate_baud = true;
    // 10 + (138 + 10) / 11520 * 1000, about 22.85 ms per block.
    const double floor_ms =
        kTransmitPauseMs + (kBlockFrameBytes + kAckFrameBytes) / kLineBytesPerSecond * 1000.0;
    // Whole blocks of 128 bytes, rounded up: 256 KiB gives 2048 blocks.
    const auto blocks = (o.throughput_bytes + 127) / 128;
    // One minute plus 60 ms a block: 2048 blocks give 182,880 ms.
    const auto limit = std::chrono::milliseconds(60'000 + blocks * 60);
    // No --timeout is given to the tool, so only RunChild's limit can end a hung run.
    ToolRun run = Flash(o, dev, path, image, 0, limit);
    if (!run.child.succeeded() || !run.image_intact) {
        Complain("update at 115200 baud", run);
        ok = false;
    }
    // The same update again for its system calls; times and CPU are the first run's.
    if (CanCountSyscalls()) {
        // perf slows the program it counts, so this run supplies only the system call count;
        // Joined keeps the first run's CPU time and context switches.
        const ToolRun calls = Flash(o, dev, path, image, 0, limit, Counting::Syscalls);
        run.counts = KernelCounts::Joined(run.counts, calls.counts);
    }

    report.Heading("Update of a " + std::to_string(o.throughput_bytes) +
                   "-byte image, 115200 baud emulated");
    // A mean of 23.5 ms against 22.85 ms gives 1.028, within the 1.05 goal.
    const double ratio = run.line.mean_block_ms / floor_ms;
    report.Row("blocks sent", std::to_string(run.line.blocks),
               run.image_intact ? "image received byte for byte" : "IMAGE NOT RECEIVED INTACT");
    report.Row("mean time per block", Fixed(run.line.mean_block_ms, 2, "ms"),
               "first byte of a block to the first of the next");
    report.Row("protocol floor per block", Fixed(floor_ms, 2, "ms"),
               "10 ms pause + 138 + 10 bytes on the wire");
    report.Row("ratio to the floor", Fixed(ratio, 3),
               ratio <= 1.05 ? "goal <= 1.05: met" : "goal <= 1.05: MISSED");
    // 128 payload bytes per mean block time: 23 ms gives about 5,565 B/s.
    const double transfer_rate = 128.0 / (run.line.mean_block_ms / 1000.0);
    const double median_block = Median(run.line.block_ms);
    report.Row("median time per block", Fixed(median_block, 2, "ms"),
               "ratio " + Fixed(median_block / floor_ms, 3) + " at the median");
    report.Row("block transfer data rate", Fixed(transfer_rate, 0, "B/s"),
               Fixed(100.0 * transfer_rate / kLineBytesPerSecond, 1) + "% of 11,520 B/s");
    report.Row("whole update time", Fixed(run.child.wall_seconds, 2, "s"),
               "tool start to exit on DoneNotice");
    if (!run.line.block_starts.empty()) {
        // From the tool's start to the first block's first byte on the line.
        const double lead_in =
            std::chrono::duration<double>(run.line.block_starts.front() - run.child.start).count();
        report.Row("of which before the first block", Fixed(lead_in, 2, "s"),
                   "reset, target, erase, header: 1,000 + 500 + 510 ms of fixed pauses");
    }
    // Divides by the whole run time, lead-in included, unlike the block transfer rate above.
    const double rate = o.throughput_bytes / run.child.wall_seconds;
    report.Row("effective data rate", Fixed(rate, 0, "B/s"),
               Fixed(100.0 * rate / kLineBytesPerSecond, 1) + "% of 11,520 B/s");

    report.Heading("Reaction time (acceptance's last byte to next block's first, less 10 ms)");
    report.Row("median", Fixed(Median(run.line.reaction_ms), 3, "ms"),
               std::to_string(run.line.reaction_ms.size()) + " blocks");
    report.Row("99th percentile", Fixed(Percentile(run.line.reaction_ms, 99), 3, "ms"));
    report.Row("mean", Fixed(Mean(run.line.reaction_ms), 3, "ms"));
    report.Row("largest", Fixed(Max(run.line.reaction_ms), 3, "ms"));
    report.Row("device's own lag per block, mean", Fixed(Mean(run.line.device_lag_ms), 3, "ms"),
               "block's first byte to acceptance's last, less wire time");
    // The mean reaction is what the host adds to each block beyond the floor.
    const double host_share_ms = Mean(run.line.reaction_ms);
    report.Row("the tool's own share of a block, mean", Fixed(host_share_ms, 3, "ms"),
               Fixed(100.0 * host_share_ms / floor_ms, 1) + "% of the floor");
    // Only the engine child prints the timestamps this needs, which is why main runs it whenever
    // --split-reaction is given.
    if (o.split_reaction) {
        const ReactionParts parts = SplitReactions(run);
        report.Row("delivery to the receive thread, median / p99",
                   Fixed(Median(parts.delivery_ms), 3) + " / " +
                       Fixed(Percentile(parts.delivery_ms, 99), 3) + " ms",
                   "acceptance written to the host's read of it");
        report.Row("host turnaround less 10 ms, median / p99",
                   Fixed(Median(parts.turnaround_ms), 3) + " / " +
                       Fixed(Percentile(parts.turnaround_ms, 99), 3) + " ms",
                   "the read to the next block written");
        report.Row("block written to the device's read, median / p99",
                   Fixed(Median(parts.pickup_ms), 3) + " / " +
                       Fixed(Percentile(parts.pickup_ms, 99), 3) + " ms",
                   "the simulator's share");
    }

    report.Heading("Host cost (the tool as a child process)");
    report.Row("CPU per MiB, 115200 baud run",
               Fixed(run.child.cpu_seconds() / MiB(o.throughput_bytes), 3, "s/MiB"),
               Fixed(run.child.user_seconds, 3) + " s user + " +
                   Fixed(run.child.system_seconds, 3) + " s system, the kernel's accounting");
    report.Row("peak RSS, " + std::to_string(o.throughput_bytes) + "-byte image",
               std::to_string(run.child.peak_rss_kib) + " KiB");
    // Per-block figures need both a perf count and at least one block to divide by.
    if (run.counts.syscalls_counted && run.line.blocks > 0) {
        const double blocks = run.line.blocks;
        report.Row("system calls per block", Fixed(run.counts.syscalls / blocks, 2),
                   "every thread, the whole command (perf stat, a second run)");
        report.Row("context switches per block", Fixed(run.counts.context_switches / blocks, 2),
                   "every thread, the whole command (the first run)");
    } else {
        report.Row("system calls per block", "n/a", "perf stat cannot count here");
    }
}

void Memory(const Options& o, const Workspace& ws, Report& report, bool& ok) {
    {
        std::vector<std::uint8_t> image;
        const std::string path = ws.WriteImage(1024, image);
        // Default device options, so the line is not paced and the update runs as fast as the
        // pseudo-terminal allows.
        const ToolRun run = Flash(o, {}, path, image, 0, std::chrono::seconds(60));
        if (!run.child.succeeded() || !run.image_intact) {
            Complain("update with a 1 KiB image", run);
            ok = false;
        }
        report.Row("peak RSS, 1,024-byte image", std::to_string(run.child.peak_rss_kib) + " KiB",
                   "whole update, no line-speed emulation");
    }
    {
        std::vector<std::uint8_t> image;
        const std::string path = ws.WriteImage(kLargestImage, image);
        devsim::DeviceOptions dev;
        // Set off only for this large run; the option's effect lies in the simulated device.
        dev.keep_host_frames = false;
        const ToolRun run =
            Flash(o, dev, path, image, o.large_seconds, std::chrono::seconds(o.large_seconds + 60));
        // The update is cut off by --timeout: a clean exit 1 after the stop is what is expected.
        if (!run.child.started || run.child.timed_out || run.child.signal != 0) {
            Complain("update with the largest image", run);
            ok = false;
        }
        // Bytes sent are counted as whole blocks of 128 from the host frames seen on the line.
        const double sent = static_cast<double>(run.line.blocks) * 128.0;
        report.Row("peak RSS, 2,310,720-byte image",
                   std::to_string(run.child.peak_rss_kib) + " KiB",
                   std::to_string(run.line.blocks) + " blocks sent, then --timeout " +
                       std::to_string(o.large_seconds));
        // Without a block there is no data to divide the CPU time by.
        if (run.line.blocks > 0) {
            const double cpu = run.child.cpu_seconds();
            report.Row("CPU per MiB, no line-speed emulation", Fixed(cpu / MiB(sent), 3, "s/MiB"),
                       "same run; " + Fixed(MiB(sent), 3) + " MiB sent");
        }
    }
}

void Idle(const Options& o, Report& report, bool& ok) {
    devsim::PtyDevice device{devsim::DeviceOptions{}};
    // The idle child runs this same executable in its --idle-child mode against a device that is
    // never updated.
    const ChildResult child =
        RunChild({SelfPath(), "--idle-child", device.path(), std::to_string(o.idle_seconds)},
                 std::chrono::seconds(o.idle_seconds + 30));
    // -1 marks a failed run; it stays when the child failed or its output did not parse.
    double used = -1;
    if (child.succeeded())
        std::sscanf(child.out.c_str(), "idle_cpu_seconds %lf", &used);
    if (used < 0) {
        std::fprintf(stderr, "idle run failed: %s\n", child.err_tail.c_str());
        ok = false;
    }
    report.Heading("Idle cost (port open, no update)");
    // Scaled to a minute: 0.02 s used over 10 s gives 0.02 * 60 / 10 * 1000 = 120 ms/min.
    report.Row("CPU per minute", Fixed(used * 60.0 / o.idle_seconds * 1000.0, 1, "ms/min"),
               "measured over " + std::to_string(o.idle_seconds) + " s, scaled");
}

// The one-minute load average and the processors: timings on a busy machine run long.
std::string MachineLoad() {
    double load = 0;
    if (FILE* f = std::fopen("/proc/loadavg", "r")) {
        // Only the first number of /proc/loadavg, the one-minute average, is read.
        if (std::fscanf(f, "%lf", &load) != 1)
            load = 0;
        std::fclose(f);
    }
    return Fixed(load, 2) + " on " + std::to_string(sysconf(_SC_NPROCESSORS_ONLN)) + " CPUs";
}

int RackScaling(const Options& o, const std::vector<int>& counts) {
    // Needs the real tool; returns 2, the same code as a usage error.
    if (o.cli.empty()) {
        std::fprintf(stderr, "--devices measures tellwick-cli, which was not found\n");
        return 2;
    }
    std::printf("tellwick-bench --devices, tool: %s\n", o.cli.c_str());
    const std::string load_before = MachineLoad();
    Workspace ws;
    RackScalingOptions rack;
    rack.cli = o.cli;
    rack.device_counts = counts;
    // Each device receives the same 64 KiB image, written once into the workspace.
    rack.image_path = ws.WriteImage(64 * 1024, rack.image);
    const bool ok = RunRackScaling(rack);
    std::printf("\nLoad average: %s at the start, %s at the end.\n", load_before.c_str(),
                MachineLoad().c_str());
    return ok ? 0 : 1;
}

int WineLine(const Options& o) {
    if (o.cli.empty()) {
        std::fprintf(stderr, "--wine-cli compares with tellwick-cli, which was not found\n");
        return 2;
    }
    std::printf("tellwick-bench --wine-cli, tools: %s and %s\n", o.cli.c_str(), o.wine_cli.c_str());
    const std::string load_before = MachineLoad();
    Workspace ws;
    WineLineOptions wine;
    wine.linux_cli = o.cli;
    wine.windows_cli = o.wine_cli;
    wine.work_dir = ws.dir();
    // Each Wine process costs about 0.3 s of CPU to start and to bring the prefix's services up,
    // against 0.03 s on Linux: a 256 KiB image lets the blocks, not the start, weigh most.
    wine.image_path = ws.WriteImage(o.quick ? 32 * 1024 : 256 * 1024, wine.image);
    const bool ok = RunWineLine(wine);
    std::printf("\nLoad average: %s at the start, %s at the end.\n", load_before.c_str(),
                MachineLoad().c_str());
    return ok ? 0 : 1;
}

int Usage() {
    std::fprintf(stderr,
                 "usage: tellwick-bench [--quick] [--throughput-only] [--split-reaction] "
                 "[--engine] [--cli PATH] [--devices LIST] [--lines LIST] [--wine-cli EXE]\n"
                 "  --quick     a shorter run: a 32 KiB image, 3 s idle, 5 s with the largest\n"
                 "  --throughput-only  only the update at line speed and its reaction times\n"
                 "  --realtime  run the device and the tool at real-time priority, so that\n"
                 "              other work on a busy machine does not lengthen the timings\n"
                 "  --split-reaction   split each reaction into its delivery to the host and\n"
                 "              the host's own turnaround (runs the engine child)\n"
                 "  --engine    run the update engine in the benchmark's own child process\n"
                 "              instead of tellwick-cli\n"
                 "  --cli PATH  the tellwick-cli to measure\n"
                 "  --devices 1,4,8,16  only this: as many devices at once, a 64 KiB image\n"
                 "              each at 115200 baud, updated by one tellwick-cli flash\n"
                 "  --lines 1,16,64  the lines at once of the full run's last table (default\n"
                 "              1,16,64)\n"
                 "  --wine-cli EXE  only this: tellwick-cli.exe under Wine against tellwick-cli\n"
                 "              on the same paced line; inside scripts/windows/sandbox.sh\n");
    // Exit code 2 separates usage errors from failed measurements, which return 1.
    return 2;
}

}  // namespace
}  // namespace tellwick::bench

int main(int argc, char** argv) {
    using namespace tellwick::bench;
    // The child modes are checked before any option parsing, since the benchmark spawns itself
    // with these exact argument counts through SelfPath.
    if (argc == 4 && std::strcmp(argv[1], "--idle-child") == 0) {
        return RunIdleChild(argv[2], argv[3]);
    }
    // Only a sixth argument that is exactly "--timestamps" turns the timestamps on.
    if ((argc == 5 || argc == 6) && std::strcmp(argv[1], "--flash-child") == 0) {
        return RunFlashChild(argv[2], argv[3], argv[4],
                             argc == 6 && std::strcmp(argv[5], "--timestamps") == 0);
    }

    Options o;
#ifdef TELLWICK_CLI_PATH
    // A build-time default, which --engine clears and --cli replaces.
    o.cli = TELLWICK_CLI_PATH;
#endif
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--quick") {
            // Shortens the throughput image, the idle wait and the largest image's run.
            o.quick = true;
            o.throughput_bytes = 32 * 1024;
            o.idle_seconds = 3;
            o.large_seconds = 5;
        } else if (a == "--realtime") {
            o.realtime = true;
        } else if (a == "--split-reaction") {
            o.split_reaction = true;
        } else if (a == "--throughput-only") {
            o.throughput_only = true;
        } else if (a == "--engine") {
            // Options apply in order, so a later --cli brings the real tool back.
            o.cli.clear();
        } else if (a == "--cli" && i + 1 < argc) {
            o.cli = argv[++i];
        } else if (a == "--wine-cli" && i + 1 < argc) {
            o.wine_cli = argv[++i];
        } else if (a == "--lines" && i + 1 < argc) {
            // An empty list means ParseDeviceCounts could not read it, and the usage message
            // follows.
            o.line_counts = ParseDeviceCounts(argv[++i]);
            if (o.line_counts.empty())
                return Usage();
        } else if (a == "--devices" && i + 1 < argc) {
            o.device_counts = ParseDeviceCounts(argv[++i]);
            if (o.device_counts.empty())
                return Usage();
        } else {
            // Any unknown option, or one missing its value, ends with the usage message.
            return Usage();
        }
    }
    // Applied after parsing, so --split-reaction always wins over --cli.
    if (o.split_reaction)
        o.cli.clear();
    // A tool that cannot be executed falls back to the engine child instead of failing each run.
    if (!o.cli.empty() && access(o.cli.c_str(), X_OK) != 0) {
        std::fprintf(stderr, "%s cannot be run; measuring the engine child instead\n",
                     o.cli.c_str());
        o.cli.clear();
    }

    // --devices goes before --wine-cli, and either one replaces the full run.
    if (!o.device_counts.empty())
        return RackScaling(o, o.device_counts);
    if (!o.wine_cli.empty())
        return WineLine(o);

    std::printf("tellwick-bench: %s run, tool: %s%s\n\n", o.quick ? "quick" : "full",
                o.cli.empty() ? "tellwick-bench --flash-child (the same engine)" : o.cli.c_str(),
                o.realtime ? ", device and tool at real-time priority (SCHED_FIFO 10)" : "");
    const std::string load_before = MachineLoad();
    // Flushed so that the header is printed before the long measurements begin.
    std::fflush(stdout);
    Workspace ws;
    Report report;
    bool ok = true;
    // Always run; --throughput-only skips the memory, idle and receive-stop measurements that
    // follow.
    Throughput(o, ws, report, ok);
    if (!o.throughput_only) {
        Memory(o, ws, report, ok);
        Idle(o, report, ok);
        ReceiveStop(o.quick ? 9 : 51, report);
    }
    report.Print();
    std::fflush(stdout);
    // The many-lines table measures tellwick-cli only, so it is skipped for the engine child.
    if (!o.throughput_only && !o.cli.empty()) {
        std::printf("\n");
        std::fflush(stdout);
        if (RackScaling(o, o.line_counts) != 0)
            ok = false;
    }
    std::printf("\nLoad average: %s at the start, %s at the end.\n", load_before.c_str(),
                MachineLoad().c_str());
    // 1 when any measurement reported a failure through ok.
    return ok ? 0 : 1;
}
