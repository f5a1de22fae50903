// One port's firmware update, start to end, as a unit that a front end runs once per port:
// it loads the image, opens the port, runs the update, judges the outcome on the engine's
// typed events alone, closes the port and yields the command's record. A front end that
// updates many ports runs one FlashRun per port, each on a thread of its own.
#pragma once

#include "wait_handle.h"

#include <functional>
#include <optional>
#include <string>

#include "command_record.h"
#include "event_loop.h"

namespace tellwick {
class FirmwareImage;
}

namespace tellwick::cli {

class ConsoleOutput;

struct FlashJob {
    std::string port;
    std::string image_path;
    int target_index = 0;  // 0 main, 1 panel, 2 spi
    // Seconds to wait for the outcome: nothing for the default from the image size
    // (DefaultFlashSeconds), 0 or a value too large to count for no limit.
    std::optional<double> timeout_s;
    // Multiplies the default deadline (tests shorten it; 1 otherwise).
    double default_deadline_scale = 1;
    bool read_version = false;  // after a successful update, read the device's version
    bool trace = false;
    WaitHandle signal_fd = kNoWaitHandle;  // to watch; none when the front end calls Interrupt
    // Loaded once for several ports and only read meanwhile; nullptr: load image_path.
    const FirmwareImage* shared_image = nullptr;
    // --connect-timeout: the bound on each of Reset and Connecting (AwaitConnection).
    std::optional<double> connect_timeout_s;
    // The bound on the wait for the DoneNotice after the last acceptance; nothing for the
    // engine's own (tests shorten it).
    std::optional<double> done_notice_wait_s;
    // A station's socket: the Reset phase waits for a device with no bound, and the update's
    // deadline counts from its answer. A port that cannot be opened or goes away before the
    // answer ends the run with `device_answered` false in its record.
    bool await_device = false;
    // Called on the run's thread once the port is open and a device is awaited on it.
    std::function<void()> on_awaiting_device;
    // Called on the run's thread once the awaited device has answered the reset request.
    std::function<void()> on_device_answered;
    // Called on the run's thread once the update has succeeded, before the version is read.
    std::function<void()> on_verifying;
};

class FlashRun {
public:
    // `err` takes the status lines, the progress and the trace.
    FlashRun(FlashJob job, ConsoleOutput& err) : job_(std::move(job)), err_(err) {}

    // Runs the update on the calling thread until its outcome, then closes the port.
    // Success only when the DoneNotice came after every block of the image was accepted.
    CommandRecord Run();

    // Any thread, before or during Run: stops the update as `signal` would (Stop, close
    // the port, a failure that names the signal).
    void Interrupt(int signal) { loop_.Interrupt(signal); }
    // The signal that ended a wait of the run, or 0.
    int signal() const { return loop_.signal(); }

private:
    const FlashJob job_;
    ConsoleOutput& err_;
    EventLoop loop_;
};

// "main", "panel" or "spi".
const char* TargetName(int target_index);

}  // namespace tellwick::cli
