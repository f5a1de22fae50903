#include "cli_commands.h"

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>

#include "console_bridge.h"
#include "console_output.h"
#include "engine/tellwick_engine.h"
#include "event_loop.h"
#include "frame_tracer.h"
#include "probe_command.h"
#include "serial/port_enumeration.h"

namespace tellwick::cli {

namespace {

using SteadyClock = std::chrono::steady_clock;

const char* PhaseName(UpdatePhase phase) {
    switch (phase) {
        case UpdatePhase::Reset:
            return "Reset";
        case UpdatePhase::Connecting:
            return "Connecting";
        case UpdatePhase::Erase:
            return "Erase";
        case UpdatePhase::EraseDone:
            return "EraseDone";
        case UpdatePhase::StartProgram:
            return "StartProgram";
        case UpdatePhase::Programming:
            return "Programming";
        case UpdatePhase::Done:
            return "Done";
    }
    return "unknown";
}

std::string Seconds(double s) {
    char text[32];
    std::snprintf(text, sizeof text, "%g s", s);
    return text;
}

// One run against the device: the event loop on this thread, the bridge, the engine and,
// with --trace, the tracer. Members are destroyed in reverse order, so the engine's threads
// end before anything they call goes away.
class PortSession {
public:
    PortSession(const CliRequest& request, Console& console)
        : request_(request), console_(console), bridge_(loop_, console.err) {
        loop_.WatchSignals(console.signal_fd);
        loop_.SetTimerHandler([this] { engine_.OnUpdateTimer(); });
        bridge_.set_port_text(request.port);
        bridge_.set_target_index(request.target_index);
        bridge_.set_calibration_text(request.calibration_text);
        if (request.trace) {
            tracer_.emplace(console.err, started_);
            engine_.link().SetObserver(&*tracer_);
        }
        deadline_ =
            request.timeout_s
                ? std::optional(started_ + std::chrono::duration_cast<SteadyClock::duration>(
                                               std::chrono::duration<double>(*request.timeout_s)))
                : std::nullopt;
    }

    // Failure: the reason as the last line on stderr, status 1.
    int Fail(const std::string& reason) {
        console_.err.FinishProgress();
        console_.err.Line("tellwick-cli: " + reason);
        return kExitFailure;
    }

    // The reason given by the newest message shown on this thread since `first`, if any. A
    // device's answer shown meanwhile by the receive thread is no such reason.
    std::optional<std::string> MessageSince(std::size_t first) const {
        for (std::size_t i = bridge_.message_count(); i > first; --i) {
            const auto m = bridge_.message(i - 1);
            if (m && !m->from_worker)
                return MessageLine(m->text, m->detail);
        }
        return std::nullopt;
    }

    bool Open() {
        const std::size_t before = bridge_.message_count();
        engine_.OpenPort();
        if (engine_.link().IsOpen())
            return true;
        open_failure_ = MessageSince(before).value_or("Fail to open serial port!");
        if (open_failure_->find(request_.port) == std::string::npos) {
            *open_failure_ += " (port " + request_.port + ")";
        }
        return false;
    }
    const std::string& open_failure() const { return *open_failure_; }

    // Closes the port as Close does; a port that cannot be closed is a failure.
    std::optional<std::string> Close() {
        if (!engine_.link().IsOpen())
            return std::nullopt;
        const std::size_t before = bridge_.message_count();
        if (engine_.ClosePort())
            return std::nullopt;
        return MessageSince(before).value_or("Fail to close serial port!");
    }

    // What ended a wait.
    enum class Event { Finished, MessageOnLoop, DeadlineReached, Signalled };

    // Runs the loop until `finished` holds, a message is shown on this thread (the port was
    // lost or could not be closed), the deadline passes or a signal arrives. Messages that
    // worker threads show on the way are handed to `on_worker_message` in order.
    template <typename Finished, typename OnWorkerMessage>
    Event Wait(Finished finished, OnWorkerMessage on_worker_message) {
        bool loop_message = false;
        const auto check = [&] {
            while (const auto m = bridge_.message(handled_)) {
                const bool looked_at = handled_ < loop_messages_seen_;
                ++handled_;
                if (looked_at && !m->from_worker)
                    continue;
                if (!m->from_worker) {
                    loop_message = true;
                    loop_reason_ = MessageLine(m->text, m->detail);
                    return true;
                }
                if (on_worker_message(*m))
                    return true;
            }
            return finished();
        };
        switch (loop_.Run(check, deadline_)) {
            case EventLoop::Result::DeadlineReached:
                return Event::DeadlineReached;
            case EventLoop::Result::Signalled:
                return Event::Signalled;
            case EventLoop::Result::Finished:
                break;
        }
        return loop_message ? Event::MessageOnLoop : Event::Finished;
    }

    // Skips the messages shown on this thread so far (the ones a command has looked at
    // itself). What the receive thread showed meanwhile, such as an early answer from the
    // device, is still handed to the next wait.
    void MarkMessagesHandled() { loop_messages_seen_ = bridge_.message_count(); }

    std::string TimeoutText() const { return Seconds(request_.timeout_s.value_or(0)); }
    const std::string& loop_reason() const { return loop_reason_; }

    ConsoleBridge& bridge() { return bridge_; }
    TellwickEngine& engine() { return engine_; }
    Console& console() { return console_; }

private:
    const CliRequest& request_;
    Console& console_;
    const SteadyClock::time_point started_ = SteadyClock::now();
    std::optional<SteadyClock::time_point> deadline_;
    EventLoop loop_;
    ConsoleBridge bridge_;
    std::optional<FrameTracer> tracer_;
    TellwickEngine engine_{bridge_};
    std::optional<std::string> open_failure_;
    std::size_t handled_ = 0;
    std::size_t loop_messages_seen_ = 0;
    std::string loop_reason_;
};

// Ends a run that failed while the port is open: the port is closed first, so the reason
// stays the last line.
int CloseAndFail(PortSession& session, const std::string& reason) {
    session.console().err.FinishProgress();
    session.Close();
    return session.Fail(reason);
}

// Stop, as the button does. Its return of the display to 0 is no progress to show.
void StopUpdate(PortSession& session) {
    session.console().err.FinishProgress();
    session.engine().StopUpdate();
}

int CloseAndSucceed(PortSession& session) {
    session.console().err.FinishProgress();
    if (const auto failure = session.Close())
        return session.Fail(*failure);
    return kExitSuccess;
}

int RunPorts(Console& console) {
    for (const PortInfo& port : EnumeratePorts()) {
        console.out.Write(port.path + "\t" + port.description + "\n");
    }
    return kExitSuccess;
}

int RunFlash(const CliRequest& request, Console& console) {
    PortSession session(request, console);
    TellwickEngine& engine = session.engine();
    // The image first: a file that cannot be used needs no port.
    const std::size_t before = session.bridge().message_count();
    if (!engine.loader().LoadFromPath(request.image)) {
        return session.Fail(session.MessageSince(before).value_or("cannot load " + request.image));
    }
    if (engine.image().size() == 0) {
        return session.Fail(request.image + ": the image is empty; there is nothing to program");
    }
    session.MarkMessagesHandled();
    if (!session.Open())
        return session.Fail(session.open_failure());

    engine.StartUpdate();
    const auto event = session.Wait([] { return false; },
                                    [&](const ShownMessage& m) {
                                        if (m.text != "Done") {
                                            console.err.Line(MessageLine(m.text, m.detail));
                                            return false;
                                        }
                                        return true;
                                    });
    switch (event) {
        case PortSession::Event::Finished:
            break;
        case PortSession::Event::MessageOnLoop:
            return CloseAndFail(session, session.loop_reason());
        case PortSession::Event::DeadlineReached: {
            const UpdatePhase phase = engine.update().phase();
            StopUpdate(session);
            return CloseAndFail(session,
                                std::string("time-out: the update did not finish within ") +
                                    session.TimeoutText() + " (it stood at " + PhaseName(phase) +
                                    "); it was stopped");
        }
        case PortSession::Event::Signalled:
            StopUpdate(session);
            return CloseAndFail(session, "interrupted: the update was stopped and the port closed");
    }
    // The DoneNotice: the device says it has the whole image.
    const int progress = session.bridge().highest_progress();
    if (progress < 100) {
        console.err.Line("Done");
        return CloseAndFail(session, "device violation: the device reported Done after " +
                                         std::to_string(progress < 0 ? 0 : progress) +
                                         "% of the image had been sent");
    }
    console.err.Progress(100);
    console.err.FinishProgress();
    console.err.Status("Done");  // the box; the timer may have shown the same text already
    return CloseAndSucceed(session);
}

// version and temperature: one request, one answer printed on stdout.
int RunQuery(const CliRequest& request, Console& console) {
    PortSession session(request, console);
    TellwickEngine& engine = session.engine();
    if (!session.Open())
        return session.Fail(session.open_failure());
    const bool version = request.command == Command::Version;
    ConsoleBridge& bridge = session.bridge();
    if (version) {
        engine.RequestVersion();
    } else {
        engine.RequestTemperature();
    }
    const auto answer = [&] { return version ? bridge.version_text() : bridge.temperature_text(); };
    const auto event = session.Wait([&] { return answer().has_value(); },
                                    [&](const ShownMessage& m) {
                                        console.err.Line(MessageLine(m.text, m.detail));
                                        return false;
                                    });
    const char* what = version ? "version" : "temperature";
    switch (event) {
        case PortSession::Event::Finished:
            break;
        case PortSession::Event::MessageOnLoop:
            return CloseAndFail(session, session.loop_reason());
        case PortSession::Event::DeadlineReached:
            return CloseAndFail(session, std::string("time-out: no ") + what +
                                             " answer from the device within " +
                                             session.TimeoutText());
        case PortSession::Event::Signalled:
            return CloseAndFail(session, std::string("interrupted while waiting for the ") + what);
    }
    console.out.Write(*answer() + "\n");
    return CloseAndSucceed(session);
}

int RunCalibrate(const CliRequest& request, Console& console) {
    PortSession session(request, console);
    TellwickEngine& engine = session.engine();
    if (!session.Open())
        return session.Fail(session.open_failure());
    const std::size_t before = session.bridge().message_count();
    engine.SendCalibration();
    // A value that the engine refuses is shown at once, on this thread, and nothing is sent.
    if (const auto refusal = session.MessageSince(before))
        return CloseAndFail(session, *refusal);
    session.MarkMessagesHandled();
    const auto event = session.Wait([] { return false; },
                                    [&](const ShownMessage& m) {
                                        console.err.Line(MessageLine(m.text, m.detail));
                                        return m.text == "Caribration Done";
                                    });
    switch (event) {
        case PortSession::Event::Finished:
            return CloseAndSucceed(session);
        case PortSession::Event::MessageOnLoop:
            return CloseAndFail(session, session.loop_reason());
        case PortSession::Event::DeadlineReached:
            return CloseAndFail(session,
                                "time-out: the device did not acknowledge the calibration within " +
                                    session.TimeoutText());
        case PortSession::Event::Signalled:
            return CloseAndFail(session, "interrupted while waiting for the acknowledgement");
    }
    return kExitFailure;
}

}  // namespace

int RunCommand(const CliRequest& request, Console& console) {
    switch (request.command) {
        case Command::Ports:
            return RunPorts(console);
        case Command::Flash:
            return RunFlash(request, console);
        case Command::Version:
        case Command::Temperature:
            return RunQuery(request, console);
        case Command::Calibrate:
            return RunCalibrate(request, console);
        case Command::Probe:
            return RunProbe(request, console);
    }
    return kExitUsage;
}

}  // namespace tellwick::cli
