#include "devsim/board_sequence.h"

#include <chrono>
#include <memory>
#include <thread>

#include "devsim/device_reporter.h"
#include "devsim/pty_device.h"

namespace tellwick::devsim {

namespace {
using SteadyClock = std::chrono::steady_clock;
constexpr std::chrono::milliseconds kStep{50};
}  // namespace

bool BoardSequence::Pause(std::chrono::milliseconds span, const std::atomic<bool>& stop) {
    const auto until = SteadyClock::now() + span;
    while (!stop.load()) {
        const auto now = SteadyClock::now();
        if (now >= until)
            return true;
        std::this_thread::sleep_for(std::min<SteadyClock::duration>(kStep, until - now));
    }
    return false;
}

void BoardSequence::Run(const std::atomic<bool>& stop) {
    const std::string link = DeviceFileName(cl_.device.link_path, index_);
    for (int board = 0; board < cl_.boards && !stop.load(); ++board) {
        if (board > 0 && !Pause(cl_.board_gap, stop))
            break;
        DeviceOptions options = BoardOptions(cl_, board);
        // The same dice for the same seed, socket and board.
        options.seed = BoardSeed(cl_.device.seed, index_, board);
        options.link_path = link;
        auto device = std::make_unique<PtyDevice>(options);
        DeviceReporter reporter(*device, cl_, index_, output_mutex_, board);

        // On the socket until its update has ended (or its line dropped) and it has stayed
        // its while after that, or until its longest stay is over: one that fell silent
        // stays that long, as a hung board does until someone pulls it.
        const auto came = SteadyClock::now();
        std::optional<SteadyClock::time_point> ended;
        while (!stop.load()) {
            const auto now = SteadyClock::now();
            if (ended && now - *ended >= cl_.board_stay)
                break;
            if (now - came >= cl_.board_most)
                break;
            const bool updated = reporter.Poll(kStep);
            if (!ended && (updated || device->line_dropped()))
                ended = SteadyClock::now();
        }
        reporter.Poll(std::chrono::milliseconds(0));
        violations_ += device->violations();
        if (cl_.leave == CommandLine::Leave::Silent && !stop.load()) {
            // The socket stays; the board answers nothing until the next one takes the link.
            device->Mute();
            if (!Pause(cl_.board_gap, stop))
                break;
        }
        device.reset();  // the terminal closes and its link goes
    }
}

}  // namespace tellwick::devsim
