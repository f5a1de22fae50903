#include "child_modes.h"

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "core/transmitter.h"
#include "engine/tellwick_engine.h"
#include "quiet_bridge.h"

namespace tellwick::bench {
namespace {

double CpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The host's end of the line: when each chunk was taken from the port (before the parser saw
// it) and when each frame had been written. Printed at the end as "rx NS" and "tx NS" lines,
// steady-clock nanoseconds, so that the benchmark can split a reaction into its parts.
class HostLineClock final : public LineObserver {
public:
    HostLineClock() { events_.reserve(1 << 16); }
    void OnSent(std::span<const std::uint8_t>) override { Note('t'); }
    void OnReceived(std::span<const std::uint8_t>) override { Note('r'); }
    void Print() const {
        std::lock_guard lock(mutex_);
        for (const auto& [kind, ns] : events_) std::printf("%cx %lld\n", kind, ns);
    }

private:
    void Note(char kind) {
        const long long ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                 std::chrono::steady_clock::now().time_since_epoch())
                                 .count();
        std::lock_guard lock(mutex_);
        if (events_.size() < events_.capacity())
            events_.emplace_back(kind, ns);
    }
    mutable std::mutex mutex_;
    std::vector<std::pair<char, long long>> events_;
};

}  // namespace

int RunIdleChild(const char* port, const char* seconds) {
    QuietBridge bridge(port);
    TellwickEngine engine(bridge);
    engine.OpenPort();
    if (!engine.link().IsOpen())
        return 1;
    const double before = CpuSeconds();
    std::this_thread::sleep_for(std::chrono::duration<double>(std::atof(seconds)));
    const double used = CpuSeconds() - before;
    std::printf("idle_cpu_seconds %.6f\n", used);
    std::fflush(stdout);
    engine.Shutdown();
    return 0;
}

int RunFlashChild(const char* port, const char* image, const char* seconds, bool timestamps) {
    QuietBridge bridge(port);
    TellwickEngine engine(bridge);
    HostLineClock line_clock;
    if (timestamps)
        engine.link().SetObserver(&line_clock);
    engine.OpenPort();
    if (!engine.link().IsOpen())
        return 1;
    if (!engine.loader().LoadFromPath(image))
        return 1;
    engine.StartUpdate();
    const int limit = std::atoi(seconds);
    const bool done =
        bridge.RunUntilDone(limit > 0 ? std::chrono::milliseconds(limit * 1000)
                                      : std::chrono::milliseconds(24LL * 3600 * 1000));
    if (!done)
        engine.StopUpdate();
    engine.ClosePort();
    line_clock.Print();
    return done ? 0 : 1;
}

}  // namespace tellwick::bench
