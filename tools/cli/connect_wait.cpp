#include "connect_wait.h"

#include "core/shown_text.h"
#include "time_limits.h"

namespace tellwick::cli {

namespace {

using SteadyClock = std::chrono::steady_clock;

std::optional<SteadyClock::time_point> Earlier(std::optional<SteadyClock::time_point> a,
                                               std::optional<SteadyClock::time_point> b) {
    if (!a)
        return b;
    if (!b)
        return a;
    return std::min(*a, *b);
}

}  // namespace

ConnectWait AwaitConnection(PortSession& session, std::optional<double> connect_s,
                            std::optional<SteadyClock::time_point> deadline,
                            const std::function<bool(const OutcomeFacts&)>& decided,
                            const std::string& target_name) {
    const double seconds = connect_s.value_or(kConnectTimeoutS);
    const std::string port = ShownText(session.options().port);
    const std::string within = " within " + SecondsText(seconds);
    const struct {
        bool OutcomeFacts::*answered;
        std::string reason;
    } steps[] = {
        {&OutcomeFacts::reset_answered, "no answer to the reset request" + within +
                                            ": is the device powered, in its boot " +
                                            "loader, and on " + port + "?"},
        {&OutcomeFacts::target_answered,
         "the device answered the reset request but not the target selection (" + target_name +
             ")" + within + ": does it have this target, and is it still in its boot loader?"},
    };
    for (const auto& step : steps) {
        const auto ends = [&](const OutcomeFacts& f) {
            return decided(f) || f.own_frame.has_value() || f.*step.answered;
        };
        const PortSession::End end =
            session.Wait(ends, Earlier(DeadlineAfter(SteadyClock::now(), seconds), deadline));
        if (end == PortSession::End::Decided) {
            const OutcomeFacts facts = session.facts();
            if (decided(facts) || facts.own_frame)
                return {end, std::nullopt};
            continue;
        }
        if (end != PortSession::End::DeadlineReached)
            return {end, std::nullopt};
        if (deadline && SteadyClock::now() >= *deadline)
            return {end, std::nullopt};  // the update's own deadline came first
        return {PortSession::End::Decided, step.reason};
    }
    return {PortSession::End::Decided, std::nullopt};
}

}  // namespace tellwick::cli
