// Reports what one simulated device saw: a JSON line per update on stdout (and in the
// summary file), the received image, violations and a dropped line on stderr. With several
// devices in one process each has its own reporter, and their lines never interleave.
#pragma once

#include <atomic>
#include <mutex>
#include <string>

#include "devsim/command_line.h"
#include "devsim/pty_device.h"

namespace tellwick::devsim {

class DeviceReporter {
public:
    // `index` is the device's place among several, or -1 when it is the only one; `board`
    // the board's place in a sequence on one socket, or -1.
    DeviceReporter(PtyDevice& device, const CommandLine& cl, int index, std::mutex& output_mutex,
                   int board = -1);

    // Reports until `stop` is set or the device has had the updates asked for.
    void Run(const std::atomic<bool>& stop);
    // Waits up to `timeout` for an update to end and reports it, and any new fault; true
    // when an update was reported.
    bool Poll(std::chrono::milliseconds timeout);

private:
    void Report(const UpdateSummary& summary);
    void ReportFaults();
    // "tellwick-devsim: " or "tellwick-devsim: device I: ".
    std::string Prefix() const;

    PtyDevice& device_;
    const CommandLine& cl_;
    const int index_;
    const int board_;
    std::mutex& output_mutex_;
    std::size_t violations_reported_ = 0;
    bool drop_reported_ = false;
};

// A name that belongs to device `index` of several: `base` for the only device, else
// "base.index".
std::string DeviceFileName(const std::string& base, int index);

}  // namespace tellwick::devsim
