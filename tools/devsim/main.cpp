// tellwick-devsim: the simulated device on a pseudo-terminal, for tests, demos and benchmarks.
// With --devices N, N independent devices in one process, each with its own terminal, device
// thread and reporter.
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/shown_text.h"
#include "devsim/board_sequence.h"
#include "devsim/command_line.h"
#include "devsim/device_reporter.h"
#include "devsim/pty_device.h"
#include "devsim/sample_image.h"

namespace {

// Set by the handler, read by every device's reporter: a lock-free atomic is safe for both.
std::atomic<bool> g_stop{false};
static_assert(std::atomic<bool>::is_always_lock_free);

void OnSignal(int) {
    g_stop.store(true);
}

}  // namespace

int main(int argc, char** argv) {
    using namespace tellwick::devsim;
    std::string error;
    const auto cl = ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc), error);
    if (!cl) {
        std::cerr << "tellwick-devsim: " << tellwick::ShownText(error) << '\n';
        return 2;
    }
    if (cl->help) {
        std::cout << HelpText();
        return 0;
    }
    if (!cl->sample_file.empty()) {
        const auto image = SampleImage(cl->sample_bytes);
        std::ofstream out(cl->sample_file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(image.data()),
                  static_cast<std::streamsize>(image.size()));
        out.close();
        if (!out) {
            std::cerr << "tellwick-devsim: cannot write " << tellwick::ShownText(cl->sample_file)
                      << ": " << std::strerror(errno) << '\n';
            return 3;
        }
        return 0;
    }

    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    std::signal(SIGPIPE, SIG_IGN);

    const bool several = cl->devices > 1;
    if (cl->boards > 0) {
        // Boards one after another on each socket: the sockets' names first, one a line.
        for (int i = 0; i < cl->devices; ++i)
            std::cout << DeviceFileName(cl->device.link_path, several ? i : -1) << '\n';
        std::cout << std::flush;
        std::mutex output_mutex;
        std::vector<std::unique_ptr<BoardSequence>> sockets;
        for (int i = 0; i < cl->devices; ++i)
            sockets.push_back(std::make_unique<BoardSequence>(*cl, several ? i : -1, output_mutex));
        std::atomic<bool> failed{false};
        {
            std::vector<std::jthread> threads;
            for (auto& socket : sockets) {
                threads.emplace_back([&socket, &failed, &output_mutex] {
                    try {
                        socket->Run(g_stop);
                    } catch (const std::exception& e) {
                        std::lock_guard lock(output_mutex);
                        std::cerr << "tellwick-devsim: " << tellwick::ShownText(e.what()) << '\n';
                        failed.store(true);
                    }
                });
            }
        }
        if (failed.load())
            return 3;
        std::uint32_t violations = 0;
        for (const auto& socket : sockets) violations += socket->violations();
        if (violations > 0)
            std::cerr << "tellwick-devsim: " << violations << " protocol violation(s) seen\n";
        return violations > 0 ? 1 : 0;
    }
    std::vector<std::unique_ptr<PtyDevice>> devices;
    try {
        for (int i = 0; i < cl->devices; ++i) {
            DeviceOptions options = cl->device;
            // Each device throws its own dice, the same for the same seed and index.
            options.seed = cl->device.seed + static_cast<std::uint32_t>(i);
            options.link_path = DeviceFileName(cl->device.link_path, several ? i : -1);
            devices.push_back(std::make_unique<PtyDevice>(options));
        }
    } catch (const std::exception& e) {
        std::cerr << "tellwick-devsim: " << tellwick::ShownText(e.what()) << '\n';
        return 3;
    }
    for (const auto& device : devices) std::cout << device->path() << '\n';
    std::cout << std::flush;

    std::mutex output_mutex;
    {
        std::vector<std::jthread> reporters;
        for (int i = 0; i < cl->devices; ++i) {
            reporters.emplace_back([&, i] {
                DeviceReporter(*devices[static_cast<std::size_t>(i)], *cl, several ? i : -1,
                               output_mutex)
                    .Run(g_stop);
            });
        }
    }
    if (!g_stop.load()) {
        // The host reads its last DoneNotice a little after it was written; closing the
        // terminal at once could take it away unread.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    std::uint32_t violations = 0;
    for (const auto& device : devices) violations += device->violations();
    if (violations > 0) {
        std::cerr << "tellwick-devsim: " << violations << " protocol violation(s) seen\n";
    }
    return violations > 0 ? 1 : 0;
}
