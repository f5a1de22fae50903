/*
 * Measures how one tellwick-cli flash command scales across many simulated devices at emulated
 * 115200 baud. Update builds the devices, each with its own seed and a LineTimeline probe, and
 * runs the CLI once with a --port for each. It then checks each device's received image and its
 * mean time per block. RunRackScaling calls Update for every count, with one device first as the
 * yardstick, and may repeat a count to collect system calls. It prints one Markdown table row per
 * count, then notes.
 */
#include "rack_scaling.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <sstream>

#include "child_process.h"
#include "devsim/pty_device.h"
#include "kernel_counts.h"
#include "line_timeline.h"
#include "report.h"
#include "stats.h"
#include "wake_cost.h"

namespace tellwick::bench {
namespace {

// The protocol's own time per block at 115200 baud: the 10 ms pause before each write, and the
// 138-byte block and 10-byte acknowledgement at 11,520 bytes a second.
constexpr double kFloorMs = 10.0 + (138.0 + 10.0) / 11'520.0 * 1000.0;

// One device count's results: the child's exit and resource figures, kernel counts joined across
// runs, and per-device timing and integrity.
struct RackRun {
    int devices = 0;
    ChildResult child;
    KernelCounts counts;           // the tool's, when perf could count them
    std::vector<double> block_ms;  // each device's mean time per block
    int intact = 0;                // devices that received the image byte for byte
};

RackRun Update(const RackScalingOptions& o, int count, Counting what) {
    RackRun run;
    run.devices = count;
    std::vector<std::unique_ptr<LineTimeline>> timelines;
    // devices is declared after timelines, so it is destroyed first and never outlives the probe
    // each device points to.
    std::vector<std::unique_ptr<devsim::PtyDevice>> devices;
    std::vector<std::string> command{o.cli, "flash", "--image", o.image_path};
    for (int i = 0; i < count; ++i) {
        timelines.push_back(std::make_unique<LineTimeline>());
        devsim::DeviceOptions options;
        options.emulate_baud = true;
        options.keep_host_frames = false;
        // Seeds start at 1, so every device gets a different seed that repeats from run to run.
        options.seed = static_cast<std::uint32_t>(i + 1);
        options.line_probe = timelines.back().get();
        devices.push_back(std::make_unique<devsim::PtyDevice>(options));
        command.insert(command.end(), {"--port", devices.back()->path()});
    }
    // Blocks are 128 bytes, rounded up: a 1000-byte image gives 8 blocks, and the child's limit
    // becomes 60 s plus 200 ms a block, 61.6 s.
    const auto blocks = (o.image.size() + 127) / 128;
    // Each device count gets its own counts file, so runs of different sizes never read each
    // other's figures.
    const std::string counts_file = o.image_path + ".counts-" + std::to_string(count);
    run.child =
        RunChild(Counted(command, counts_file, what),
                 std::chrono::milliseconds(60'000 + blocks * 200), MeasuredIsGrandchild(what));
    run.counts = CountsOf(run.child, counts_file, what);
    for (int i = 0; i < count; ++i) {
        const auto summary = devices[static_cast<std::size_t>(i)]->WaitForUpdate(
            std::chrono::seconds(run.child.succeeded() ? 5 : 0));
        // A device is intact only if it produced a summary and its image matches the expected
        // bytes exactly.
        if (summary && summary->image == o.image)
            ++run.intact;
        run.block_ms.push_back(timelines[static_cast<std::size_t>(i)]->Analyse().mean_block_ms);
    }
    return run;
}

double MiB(double bytes) {
    return bytes / (1024.0 * 1024.0);
}

}  // namespace

// Splits on commas; one item outside 1 to 256, or not a number, rejects the whole list. Empty text
// gives no items and so an empty list.
std::vector<int> ParseDeviceCounts(const std::string& text) {
    std::vector<int> counts;
    std::stringstream in(text);
    std::string item;
    while (std::getline(in, item, ',')) {
        int n = 0;
        if (std::sscanf(item.c_str(), "%d", &n) != 1 || n < 1 || n > 256)
            return {};
        counts.push_back(n);
    }
    return counts;
}

bool RunRackScaling(const RackScalingOptions& o) {
    std::vector<int> counts = o.device_counts;
    // The single device is the yardstick, measured in the same run.
    if (std::find(counts.begin(), counts.end(), 1) == counts.end())
        counts.insert(counts.begin(), 1);
    // Moves every 1 to the front and keeps the other counts in their given order, so single_ms is
    // set before any other row needs its ratio.
    std::stable_partition(counts.begin(), counts.end(), [](int n) { return n == 1; });

    bool ok = true;
    double single_ms = 0;
    std::printf(
        "Several lines at once, one tellwick-cli flash command with a --port for each (as a "
        "station host runs them): a %zu-byte image each, 115200 baud emulated\n\n",
        o.image.size());
    std::printf(
        "| Lines | time per block, median line | worst line | worst / floor | CPU per MiB | host "
        "CPU, share of one core | system calls per block | context switches per block | peak "
        "RSS | threads | intact |\n");
    std::printf("|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n");
    for (const int n : counts) {
        // Times and CPU come from a run without syscall counting, since perf slows every call of
        // the tool.
        RackRun run = Update(o, n, Counting::Cpu);
        // The same lines again for their system calls; times and CPU are the first run's.
        if (CanCountSyscalls())
            run.counts = KernelCounts::Joined(run.counts, Update(o, n, Counting::Syscalls).counts);
        // A failing count is reported on stderr, but its row still prints and the loop goes on;
        // only the return value carries the failure.
        if (!run.child.succeeded() || run.intact != n) {
            std::fprintf(stderr, "%d lines: exit %d signal %d%s, %d of %d intact\n%s\n", n,
                         run.child.exit_code, run.child.signal,
                         run.child.timed_out ? " (killed after the time limit)" : "", run.intact, n,
                         run.child.err_tail.c_str());
            ok = false;
        }
        const double median = Median(run.block_ms);
        const double worst = Max(run.block_ms);
        if (n == 1)
            single_ms = median;
        // Prints nothing until single_ms is set; 25 ms against a single line's 23 ms gives "
        // (1.087x)".
        const auto ratio = [&](double ms) {
            return single_ms > 0 ? " (" + Fixed(ms / single_ms, 3) + "x)" : std::string();
        };
        const double cpu = run.child.cpu_seconds();
        // Every line's blocks together: 4 lines of 8 blocks give 32, the divisor for system calls
        // and context switches per block.
        const double blocks =
            static_cast<double>(n) * static_cast<double>((o.image.size() + 127) / 128);
        // A count that perf or the kernel did not supply prints n/a rather than a misleading zero.
        const auto per_block = [&](double v, bool counted) {
            return counted ? Fixed(v / blocks, 2) : std::string("n/a");
        };
        // CPU per MiB divides by all lines' bytes, and host CPU is CPU seconds over wall seconds,
        // so a value above 1 means more than one core was busy. Worst / floor divides by kFloorMs,
        // 10 + 148 / 11520 × 1000 ≈ 22.85 ms.
        std::printf("| %d | %s%s | %s%s | %s | %s | %s | %s | %s | %ld KiB | %ld | %d/%d |\n", n,
                    Fixed(median, 2, "ms").c_str(), ratio(median).c_str(),
                    Fixed(worst, 2, "ms").c_str(), ratio(worst).c_str(),
                    Fixed(worst / kFloorMs, 3).c_str(),
                    Fixed(cpu / (n * MiB(o.image.size())), 3, "s").c_str(),
                    Fixed(cpu / run.child.wall_seconds, 3).c_str(),
                    per_block(run.counts.syscalls, run.counts.syscalls_counted).c_str(),
                    per_block(run.counts.context_switches, run.counts.counted).c_str(),
                    run.child.peak_rss_kib, run.child.peak_threads, run.intact, n);
        std::fflush(stdout);
    }
    std::printf(
        "\nTime per block: each line's mean from its first block to its last, as its end of "
        "the line saw it; the ratio is to the single line of this run. Floor: the protocol's "
        "own %.2f ms a block (the 10 ms pause, 148 bytes on the wire). CPU and context switches: "
        "every thread of the tool over the whole command (the lead-in of reset, erase and header "
        "included), from the kernel's accounting of a run that nothing watches; system calls "
        "from a second run of the same lines under perf stat%s, since counting them slows every "
        "call of the tool. Per block over every line's blocks.\n",
        kFloorMs, CanCountSyscalls() ? "" : " (not available here: n/a)");
    // The yardstick for the CPU column: a block needs two wake-ups at the least.
    if (const double wake_us = MeasureWakeUpMicros(); wake_us > 0)
        std::printf(
            "\nOne wake-up on this machine (a thread asleep in epoll on a pseudo-terminal, woken "
            "by another process's 8 bytes, which it reads) costs %.1f us of CPU. A block needs "
            "two at the least, for its answer and for the end of the pause after it: %.3f s per "
            "MiB of 128-byte blocks.\n",
            wake_us, 2.0 * wake_us * 1e-6 * (1024.0 * 1024.0 / 128.0));
    return ok;
}

}  // namespace tellwick::bench
