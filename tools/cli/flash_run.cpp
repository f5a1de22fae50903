#include "flash_run.h"

#include "connect_wait.h"
#include "console_output.h"
#include "core/shown_text.h"
#include "engine/failure_text.h"
#include "port_session.h"
#include "protocol/frame.h"
#include "service/answer_faults.h"
#include "time_limits.h"

namespace tellwick::cli {

namespace {

using SteadyClock = std::chrono::steady_clock;

// What ended the wait for the outcome, when it was no DoneNotice, as the failure's reason.
// The update is stopped as Stop does first, so that no further frame leaves.
std::string StoppedReason(PortSession& session, PortSession::End end, const std::string& limit) {
    TellwickEngine& engine = session.engine();
    const std::string standing = engine.update().StandingText();
    if (end == PortSession::End::PortLost)
        return session.PortLostReason();
    session.err().FinishProgress();
    engine.StopUpdate();
    if (end == PortSession::End::Interrupted) {
        return session.InterruptedText() + ": the update was stopped and the port closed";
    }
    return "time-out: the update did not finish within " + limit + " (" + standing +
           "); it was stopped";
}

// flash --read-version, after the update has succeeded: the device's version into the
// record, or the reason why it could not be read.
std::optional<std::string> ReadVersion(PortSession& session, CommandRecord& record) {
    session.engine().RequestVersion();
    const auto end =
        session.Wait([](const OutcomeFacts& f) { return f.version || f.malformed_version_numbers; },
                     DeadlineAfter(SteadyClock::now(), kServiceTimeoutS));
    const OutcomeFacts facts = session.facts();
    if (facts.version) {
        record.version = VersionText(*facts.version);
        return std::nullopt;
    }
    const std::string succeeded = "; the update itself had succeeded";
    if (facts.malformed_version_numbers)
        return MalformedVersionReason(*facts.malformed_version_numbers) + succeeded;
    switch (end) {
        case PortSession::End::PortLost:
            return session.PortLostReason() + succeeded;
        case PortSession::End::Interrupted:
            return session.InterruptedText() + " while reading the version" + succeeded;
        default:
            return "no version from the device within " + SecondsText(kServiceTimeoutS) + succeeded;
    }
}

}  // namespace

const char* TargetName(int target_index) {
    switch (target_index) {
        case 0:
            return "main";
        case 1:
            return "panel";
        default:
            return "spi";
    }
}

CommandRecord FlashRun::Run() {
    CommandRecord record;
    record.command = "flash";
    record.port = job_.port;
    FlashFacts& facts = record.flash.emplace();
    facts.target = TargetName(job_.target_index);
    facts.image_path = job_.image_path;

    PortSession session(
        {job_.port, job_.target_index, "", job_.trace, job_.signal_fd, job_.shared_image}, loop_,
        err_);
    TellwickEngine& engine = session.engine();
    // The image first: a file that cannot be used needs no port.
    if (!job_.shared_image) {
        if (const ImageResult loaded = engine.loader().LoadFromPath(job_.image_path); !loaded)
            return record.Fail(FailureLine(*loaded.failure));
    }
    const FirmwareImage& image = job_.shared_image ? *job_.shared_image : engine.image();
    if (image.size() == 0) {
        return record.Fail(ShownText(job_.image_path) +
                           ": the image is empty; there is nothing to program");
    }
    facts.image_size = image.size();
    facts.image_crc = Crc16(image.bytes());
    facts.blocks = BlockCount(image.size());

    if (auto failure = session.Open()) {
        facts.open_failure = session.open_failure();
        return record.Fail(std::move(*failure));
    }
    if (job_.done_notice_wait_s) {
        engine.update().SetDoneNoticeTimeout(std::chrono::duration_cast<Clock::Duration>(
            std::chrono::duration<double>(*job_.done_notice_wait_s)));
    }
    if (job_.await_device) {
        if (job_.on_awaiting_device)
            job_.on_awaiting_device();
        engine.StartUpdate();
        // As long as it takes: a station's socket waits here for the next board. A line
        // that returns the reset request holds no board: the socket is told so and looks
        // again later.
        const auto end = session.Wait(
            [](const OutcomeFacts& f) { return f.reset_answered || f.own_frame.has_value(); },
            std::nullopt);
        facts.line_echoes = end == PortSession::End::Decided && !session.facts().reset_answered;
        if (end != PortSession::End::Decided || facts.line_echoes) {
            if (end != PortSession::End::PortLost) {
                session.err().FinishProgress();
                engine.StopUpdate();
            }
            session.Close();
            return record.Fail(end == PortSession::End::PortLost ? session.PortLostReason()
                               : facts.line_echoes               ? std::string(kLineEchoText)
                                                                 : session.InterruptedText());
        }
        if (job_.on_device_answered)
            job_.on_device_answered();
    }
    facts.device_answered = true;
    const auto started = SteadyClock::now();
    const double seconds =
        job_.timeout_s.value_or(DefaultFlashSeconds(image.size()) * job_.default_deadline_scale);
    const std::string limit = job_.timeout_s ? SecondsText(seconds)
                                             : "the default deadline of " + SecondsText(seconds) +
                                                   " for " + std::to_string(facts.blocks) +
                                                   (facts.blocks == 1 ? " block" : " blocks");

    if (!job_.await_device)
        engine.StartUpdate();
    // Decided by the engine's judgement of the update, or at once by the tool's own frames
    // coming back.
    const auto decided = [](const OutcomeFacts& f) {
        return f.update_end.has_value() || f.own_frame.has_value();
    };
    const auto deadline = DeadlineAfter(started, seconds);
    auto [end, connect_failure] = AwaitConnection(session, job_.connect_timeout_s, deadline,
                                                  decided, TargetName(job_.target_index));
    if (end == PortSession::End::Decided && !connect_failure && !decided(session.facts()))
        end = session.Wait(decided, deadline);
    const OutcomeFacts outcome = session.facts();
    facts.blocks_accepted = outcome.blocks_accepted;
    facts.resends = outcome.resends;
    facts.stray_acceptances = outcome.stray_acceptances;
    facts.seconds = std::chrono::duration<double>(SteadyClock::now() - started).count();

    std::optional<std::string> failure;
    if (end != PortSession::End::Decided) {
        failure = StoppedReason(session, end, limit);
    } else if (connect_failure || (outcome.own_frame && !outcome.update_end)) {
        // Nothing that answers is on the line: the update is stopped as Stop does.
        session.err().FinishProgress();
        engine.StopUpdate();
        failure = connect_failure ? *connect_failure : std::string(kLineEchoText);
    } else if (!outcome.update_end->succeeded()) {
        session.err().FinishProgress();
        failure = UpdateFailureReason(*outcome.update_end);
    } else {
        err_.Progress(100);
        err_.FinishProgress();
        err_.Status("Done");  // the timer or the box may have shown it already
        session.StopPhaseDisplay();
        if (job_.on_verifying)
            job_.on_verifying();
        if (job_.read_version)
            failure = ReadVersion(session, record);
    }
    if (auto close_failure = session.Close(); close_failure && !failure)
        failure = std::move(close_failure);
    if (failure)
        return record.Fail(std::move(*failure));
    record.success = true;
    return record;
}

}  // namespace tellwick::cli
