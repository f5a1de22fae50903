#include "port_session.h"

#include <cstdio>

#include "console_output.h"
#include "core/shown_text.h"
#include "engine/failure_text.h"
#include "signal_watch.h"

namespace tellwick::cli {

namespace {

// "StatusReply 0x03 out of turn (phase StartProgram): ignored"
std::string OutOfTurnLine(const ReplyOutOfTurn& reply) {
    char name[32];
    switch (reply.command) {
        case command::kReadyNotice:
            std::snprintf(name, sizeof name, "ReadyNotice");
            break;
        case command::kDoneNotice:
            std::snprintf(name, sizeof name, "DoneNotice");
            break;
        default:
            std::snprintf(name, sizeof name, "StatusReply 0x%02X", reply.subcode);
            break;
    }
    const std::string when =
        reply.update_running
            ? std::string("phase ") + PhaseName(static_cast<UpdatePhase>(reply.phase))
            : std::string("no update runs");
    return std::string(name) + " out of turn (" + when + "): ignored";
}

}  // namespace

PortSession::PortSession(const SessionOptions& options, EventLoop& loop, ConsoleOutput& err)
    : options_(options),
      loop_(loop),
      err_(err),
      bridge_(loop, err),
      log_([this](const EngineEvent& event, bool news) { OnEvent(event, news); }),
      engine_(bridge_, options.shared_image) {
    loop_.WatchSignals(options.signal_fd);
    loop_.SetTimerHandler(EventLoop::Timer::Update, [this] { engine_.OnUpdateTimer(); });
    loop_.SetTimerHandler(EventLoop::Timer::Answer, [this] { engine_.OnAnswerTimer(); });
    bridge_.set_port_text(options.port);
    bridge_.set_target_index(options.target_index);
    bridge_.set_calibration_text(options.calibration_text);
    if (options.trace) {
        tracer_.emplace(err, SteadyClock::now());
        engine_.link().SetObserver(&*tracer_);
    }
    engine_.SetEventSink(&log_);
}

PortSession::~PortSession() {
    // The threads end before the log and the loop's handler that they reach go away.
    engine_.Shutdown();
    engine_.SetEventSink(nullptr);
    for (const EventLoop::Timer timer : {EventLoop::Timer::Update, EventLoop::Timer::Answer}) {
        loop_.SetTimerHandler(timer, nullptr);
        loop_.DisarmTimer(timer);
    }
}

void PortSession::OnEvent(const EngineEvent& event, bool news) {
    // The engine's own steps that no frame on the line shows.
    if (options_.trace) {
        if (const auto* stray = std::get_if<StrayAcceptance>(&event)) {
            err_.Line("stray acceptance dropped: it names no block awaited (" +
                      std::to_string(stray->count) + " so far)");
        } else if (const auto* repeat = std::get_if<BlockRepeated>(&event)) {
            err_.Line("no answer to block " + std::to_string(repeat->block) + ": sent again (" +
                      std::to_string(repeat->attempt) + " of " +
                      std::to_string(UpdateEngine::kMaxBlockRepeats) + ")");
        } else if (const auto* late = std::get_if<ReplyOutOfTurn>(&event)) {
            err_.Line(OutOfTurnLine(*late));
        }
    }
    // Each phase shows as it comes, on the loop's thread as the window's timer would show
    // it; the console's timer runs slower than the window's and would miss a short one.
    if (std::holds_alternative<PhaseEntered>(event)) {
        loop_.Post([this] { engine_.OnUpdateTimer(); });
        return;
    }
    // A block's acceptance, one for every block, decides nothing that the command waits for,
    // and the percentage shows from the engine itself: the loop sleeps through it, as through
    // anything else that is no news.
    if (!news || std::holds_alternative<BlockAccepted>(event))
        return;
    loop_.Wake();
}

std::optional<std::string> PortSession::Open() {
    const PortResult opened = engine_.OpenPort();
    open_failure_ = opened.failure;
    if (!opened.failure)
        return std::nullopt;
    std::string reason = FailureLine(*opened.failure);
    const std::string port = ShownText(options_.port);
    if (reason.find(port) == std::string::npos)
        reason += " (port " + port + ")";
    return reason;
}

std::optional<std::string> PortSession::Close() {
    err_.FinishProgress();
    if (!engine_.link().IsOpen())
        return std::nullopt;
    const PortResult closed = engine_.ClosePort();
    if (!closed.failure)
        return std::nullopt;
    return FailureLine(*closed.failure);
}

PortSession::End PortSession::Wait(const std::function<bool(const OutcomeFacts&)>& decided,
                                   std::optional<SteadyClock::time_point> deadline) {
    bool lost = false;
    const auto check = [&] {
        const OutcomeFacts facts = log_.facts();
        // An outcome that came before the loss stands.
        if (decided(facts))
            return true;
        lost = facts.port_lost.has_value();
        return lost;
    };
    switch (loop_.Run(check, deadline)) {
        case EventLoop::Result::DeadlineReached:
            return End::DeadlineReached;
        case EventLoop::Result::Signalled:
            return End::Interrupted;
        case EventLoop::Result::Finished:
            break;
    }
    return lost ? End::PortLost : End::Decided;
}

std::string PortSession::InterruptedText() const {
    return std::string("interrupted by ") + SignalName(loop_.signal());
}

std::string PortSession::PortLostReason() {
    // The port as the link opened it ("/dev/ttyUSB0" for "ttyUSB0").
    return MessageLine(PortLostTitle(ShownText(engine_.link().port_path())), PortLostDetail());
}

}  // namespace tellwick::cli
