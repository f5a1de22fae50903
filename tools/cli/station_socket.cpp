#include "station_socket.h"

#include "command_record.h"
#include "console_output.h"
#include "engine/failure_text.h"
#include "event_loop.h"
#include "flash_run.h"
#include "serial/port_enumeration.h"
#include "service/answer_faults.h"

namespace tellwick::cli {

namespace {

using SteadyClock = std::chrono::steady_clock;

// A socket's share of the engine's output: the progress becomes its "flashing NN %"; the
// phase texts and notices (a Reset that repeats while no board is there) are not shown.
class SocketOutput final : public ConsoleOutput {
public:
    SocketOutput(StationDisplay& display, std::size_t socket)
        : ConsoleOutput(nowhere_, ProgressStyle::Lines), display_(display), socket_(socket) {}

    void Started() { flashing_.store(true); }
    void Status(std::string_view) override {}
    void Progress(int percent) override {
        if (flashing_.load())
            display_.Flashing(socket_, percent);
    }
    void Line(std::string_view) override {}
    void FinishProgress() override { flashing_.store(false); }

private:
    NullSink nowhere_;
    StationDisplay& display_;
    const std::size_t socket_;
    std::atomic<bool> flashing_{false};
};

// Waits until the port is there; false when a signal came first.
bool AwaitPort(const std::string& port, WaitHandle signal_fd, std::chrono::milliseconds every) {
    EventLoop pause;
    pause.WatchSignals(signal_fd);
    while (!PortIsPresent(port)) {
        if (pause.Run([] { return false; }, SteadyClock::now() + every) ==
            EventLoop::Result::Signalled)
            return false;
    }
    return true;
}

// A port that exists but will not open for a reason that stays until someone acts (access
// rights, a file that is no terminal, a folder), as against one that passes by itself
// (another program holding the port a moment, the port going while it was opened).
bool NeedsAPerson(const PortFailure& failure) {
    switch (failure.kind) {
        case PortFailureKind::AccessDenied:
        case PortFailureKind::NotASerialPort:
        case PortFailureKind::OwnTerminal:
        case PortFailureKind::Console:
        case PortFailureKind::NotExclusive:
        case PortFailureKind::SettingsRefused:
        case PortFailureKind::SettingsLost:
            return true;
        case PortFailureKind::OpenRefused:
            return !OpenRefusalPasses(failure.system_code);
        default:
            return false;
    }
}

BoardResult ResultOf(const std::string& result) {
    return result == "pass"   ? BoardResult::Pass
           : result == "fail" ? BoardResult::Fail
                              : BoardResult::Interrupted;
}

}  // namespace

std::optional<std::string> StationLedger::Write(StationRecord& record) {
    std::lock_guard lock(mutex_);
    record.seq = next_seq_;
    auto failure = sink_.Append(record.ToJson());
    if (!failure)
        ++next_seq_;
    else if (!failure_)
        failure_ = failure;
    return failure;
}

std::optional<std::string> StationLedger::failure() const {
    std::lock_guard lock(mutex_);
    return failure_;
}

bool StationSocket::Run(WaitHandle signal_fd) {
    for (;;) {
        switch (ServeBoard(signal_fd)) {
            case Turn::NextBoard:
                break;
            case Turn::NoBoard:
                // The port went, or would not open, before a device answered: look again.
                {
                    EventLoop pause;
                    pause.WatchSignals(signal_fd);
                    if (pause.Run([] { return false; },
                                  SteadyClock::now() + settings_.leave.look_every) ==
                        EventLoop::Result::Signalled)
                        return true;
                }
                break;
            case Turn::Stop:
                return true;
            case Turn::RecordLost:
                return false;
        }
    }
}

StationSocket::Turn StationSocket::ServeBoard(WaitHandle signal_fd) {
    if (!PortIsPresent(port_))
        waiting_reason_.clear();  // a reason of the port that went is no longer true
    display_.Waiting(index_, waiting_reason_, waiting_needs_a_person_);
    if (!AwaitPort(port_, signal_fd, settings_.leave.look_every))
        return Turn::Stop;

    SocketOutput output(display_, index_);
    FlashJob job = settings_.flash;
    job.port = port_;
    job.signal_fd = signal_fd;
    std::string adapter_serial;
    job.on_device_answered = [&] {
        // Asked while the board is surely there: a board with its own adapter may be gone
        // by the time its record is written.
        adapter_serial = AdapterSerialNumber(port_);
        output.Started();
        display_.Flashing(index_, 0);
    };
    job.on_awaiting_device = [&] {
        // The port opens now: why it would not before is no longer true. A line found to
        // return the tool's request stays named until it is found to do so no more.
        if (waiting_for_the_open_) {
            waiting_for_the_open_ = false;
            waiting_reason_.clear();
            display_.Waiting(index_);
        }
    };
    job.on_verifying = [&] { display_.Verifying(index_); };
    FlashRun run(job, output);
    const CommandRecord outcome = run.Run();
    const bool interrupted = run.signal() != 0;
    waiting_reason_.clear();
    waiting_for_the_open_ = false;
    if (!outcome.flash || !outcome.flash->device_answered) {
        if (outcome.flash && outcome.flash->open_failure) {
            waiting_for_the_open_ = true;
            waiting_reason_ = FailureDetail(Shown(*outcome.flash->open_failure));
            waiting_needs_a_person_ = NeedsAPerson(*outcome.flash->open_failure);
        } else if (outcome.flash && outcome.flash->line_echoes) {
            // The line returns the tool's own request: no board is on it.
            waiting_reason_ = kLineEchoStatusText;
            waiting_needs_a_person_ = true;
        }
        return interrupted ? Turn::Stop : Turn::NoBoard;
    }

    const FlashFacts& facts = *outcome.flash;
    StationRecord record;
    record.time = UtcTimeText(std::chrono::system_clock::now());
    record.host = settings_.host;
    record.socket = port_;
    record.adapter_serial = adapter_serial;
    record.image = settings_.flash.image_path;
    record.size = facts.image_size;
    record.crc16 = facts.image_crc;
    record.target = facts.target;
    record.result = interrupted ? "interrupted" : outcome.success ? "pass" : "fail";
    record.reason = outcome.reason;
    record.version = outcome.version.value_or("");
    record.seconds = facts.seconds;
    record.blocks = facts.blocks;
    record.blocks_accepted = facts.blocks_accepted;
    record.resends = facts.resends;
    record.stray_acceptances = facts.stray_acceptances;
    record.tool = settings_.tool;
    record.run = settings_.run;
    if (record.result == "pass" && settings_.expected_version &&
        record.version != *settings_.expected_version) {
        record.result = "fail";
        record.reason = "the device reports version " + record.version + " after the update, not " +
                        *settings_.expected_version;
    }
    // On the disk before the socket shows the result.
    if (const auto lost = ledger_.Write(record)) {
        display_.Stopped(index_, *lost);
        return Turn::RecordLost;
    }
    display_.Finished(index_, ResultOf(record.result), record.reason);
    if (interrupted)
        return Turn::Stop;

    display_.RemoveBoard(index_);
    return AwaitLeaving(port_, signal_fd, settings_.leave) == Leaving::Left ? Turn::NextBoard
                                                                            : Turn::Stop;
}

}  // namespace tellwick::cli
