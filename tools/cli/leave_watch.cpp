#include "leave_watch.h"

#include "console_output.h"
#include "event_loop.h"
#include "port_session.h"
#include "record_file.h"

namespace tellwick::cli {

namespace {

using SteadyClock = std::chrono::steady_clock;

// One turn with the port open: Left once the board is silent or the port goes; nothing when
// the port could not be opened.
std::optional<Leaving> WatchOpenPort(const std::string& port, WaitHandle signal_fd,
                                     const LeaveRule& rule) {
    NullSink nowhere;
    ConsoleOutput quiet(nowhere, ProgressStyle::Lines);  // the answer timer's notices
    EventLoop loop;
    PortSession session({port, 0, "", false, signal_fd}, loop, quiet);
    if (session.Open())
        return std::nullopt;
    // The board was there a moment ago: its silence is counted from here.
    auto last_answer = SteadyClock::now();
    std::uint32_t answers = 0;
    for (;;) {
        session.engine().RequestVersion();
        const auto next_ask = SteadyClock::now() + rule.ask_every;
        const auto answered = [&answers](const OutcomeFacts& f) {
            return f.version_answers > answers;
        };
        PortSession::End end = session.Wait(answered, next_ask);
        if (end == PortSession::End::Decided) {
            answers = session.facts().version_answers;
            last_answer = SteadyClock::now();
            // No request before its time: wait out the interval, watching the port.
            end = session.Wait([](const OutcomeFacts&) { return false; }, next_ask);
        }
        switch (end) {
            case PortSession::End::Interrupted:
                session.Close();
                return Leaving::Interrupted;
            case PortSession::End::PortLost:
                return Leaving::Left;
            default:
                break;
        }
        if (SteadyClock::now() - last_answer >= rule.silence) {
            session.Close();
            return Leaving::Left;
        }
    }
}

}  // namespace

Leaving AwaitLeaving(const std::string& port, WaitHandle signal_fd, const LeaveRule& rule) {
    EventLoop pause;
    pause.WatchSignals(signal_fd);
    for (;;) {
        if (!PortIsPresent(port))
            return Leaving::Left;
        if (const auto left = WatchOpenPort(port, signal_fd, rule))
            return *left;
        // There, but not to be opened now (it is going, or busy): look again shortly.
        if (pause.Run([] { return false; }, SteadyClock::now() + rule.look_every) ==
            EventLoop::Result::Signalled)
            return Leaving::Interrupted;
    }
}

}  // namespace tellwick::cli
