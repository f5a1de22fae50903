// tellwick-devsim: the simulated device on a pseudo-terminal, for tests, demos and benchmarks.
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "devsim/command_line.h"
#include "devsim/pty_device.h"

namespace {

volatile std::sig_atomic_t g_stop = 0;

void OnSignal(int) {
    g_stop = 1;
}

bool WriteImage(const std::string& file, const std::vector<std::uint8_t>& image) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(image.data()),
              static_cast<std::streamsize>(image.size()));
    return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
    using namespace tellwick::devsim;
    std::string error;
    const auto cl = ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc), error);
    if (!cl) {
        std::cerr << "tellwick-devsim: " << error << '\n';
        return 2;
    }
    if (cl->help) {
        std::cout << HelpText();
        return 0;
    }

    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    std::signal(SIGPIPE, SIG_IGN);

    std::optional<PtyDevice> device;
    try {
        device.emplace(cl->device);
    } catch (const std::exception& e) {
        std::cerr << "tellwick-devsim: " << e.what() << '\n';
        return 3;
    }
    std::cout << device->path() << std::endl;

    int updates = 0;
    std::size_t reported = 0;
    bool dropped_reported = false;
    while (!g_stop && (cl->updates == 0 || updates < cl->updates)) {
        const auto summary = device->WaitForUpdate(std::chrono::milliseconds(50));
        const auto texts = device->violation_texts();
        for (; reported < texts.size(); ++reported) {
            std::cerr << "tellwick-devsim: violation: " << texts[reported] << '\n';
        }
        if (!dropped_reported && device->line_dropped()) {
            dropped_reported = true;
            std::cerr << "tellwick-devsim: line dropped after block "
                      << cl->device.drop_line_after_block << " as asked\n";
        }
        if (!summary)
            continue;
        ++updates;
        const std::string line = summary->ToJson();
        std::cout << line << std::endl;
        if (!cl->summary_file.empty()) {
            std::ofstream out(cl->summary_file, std::ios::app);
            out << line << '\n';
            if (!out)
                std::cerr << "tellwick-devsim: cannot append to " << cl->summary_file << '\n';
        }
        if (!cl->image_out.empty() && !WriteImage(cl->image_out, summary->image)) {
            std::cerr << "tellwick-devsim: cannot write the image to " << cl->image_out << '\n';
        }
    }
    if (!g_stop) {
        // The host reads its last DoneNotice a little after it was written; closing the
        // terminal at once could take it away unread.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    const std::uint32_t violations = device->violations();
    if (violations > 0) {
        std::cerr << "tellwick-devsim: " << violations << " protocol violation(s) seen\n";
    }
    return violations > 0 ? 1 : 0;
}
