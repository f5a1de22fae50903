// One port's run of the engine for one command: the event loop's turn on the calling thread,
// the console bridge, the engine with its typed events gathered in an OutcomeLog, and with
// --trace the frame tracer. Made and used on the thread that runs the loop; the loop's
// Interrupt may come from any thread.
#pragma once

#include "wait_handle.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "console_bridge.h"
#include "engine/tellwick_engine.h"
#include "event_loop.h"
#include "frame_tracer.h"
#include "outcome_log.h"

namespace tellwick::cli {

class ConsoleOutput;

struct SessionOptions {
    std::string port;
    int target_index = 0;
    std::string calibration_text;
    bool trace = false;
    WaitHandle signal_fd = kNoWaitHandle;  // a signalfd that the loop watches, or none
    // The image that an update sends, when several ports share one; nullptr: the engine's own.
    const FirmwareImage* shared_image = nullptr;
};

class PortSession {
public:
    using SteadyClock = std::chrono::steady_clock;

    // `loop` outlives the session; it is the one that Interrupt wakes.
    PortSession(const SessionOptions& options, EventLoop& loop, ConsoleOutput& err);
    ~PortSession();
    PortSession(const PortSession&) = delete;
    PortSession& operator=(const PortSession&) = delete;

    // Opens the port as Open does; the reason, naming the port, when it could not.
    std::optional<std::string> Open();
    // Why the last Open failed, as the system said it; nothing after a good open.
    const std::optional<PortFailure>& open_failure() const { return open_failure_; }
    // Closes the port as Close does, if it is open; the reason when it could not be closed.
    std::optional<std::string> Close();

    enum class End {
        Decided,          // `decided` held
        DeadlineReached,  // the deadline passed first
        Interrupted,      // a signal, or Interrupt
        PortLost,         // the port went away; the engine has closed it, or failed to
    };
    // Runs the loop (posted tasks, the update timer) until `decided` holds for the facts
    // gathered so far or one of the other ends comes. Nothing for `deadline` is no limit.
    End Wait(const std::function<bool(const OutcomeFacts&)>& decided,
             std::optional<SteadyClock::time_point> deadline);

    // The outcome is judged: the update timer shows the phase no more.
    void StopPhaseDisplay() { loop_.DisarmTimer(EventLoop::Timer::Update); }

    OutcomeFacts facts() const { return log_.facts(); }
    // "interrupted by SIGHUP": what ended a wait as Interrupted.
    std::string InterruptedText() const;
    // The reason shown when the port was lost, as one line.
    std::string PortLostReason();

    TellwickEngine& engine() { return engine_; }
    ConsoleOutput& err() { return err_; }
    const SessionOptions& options() const { return options_; }

private:
    void OnEvent(const EngineEvent& event, bool news);

    const SessionOptions options_;
    EventLoop& loop_;
    ConsoleOutput& err_;
    ConsoleBridge bridge_;
    OutcomeLog log_;
    std::optional<FrameTracer> tracer_;
    std::optional<PortFailure> open_failure_;
    // Last: its threads end before anything they call goes away.
    TellwickEngine engine_;
};

}  // namespace tellwick::cli
