#include "cli_commands.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <string>

#include "console_output.h"
#include "core/shown_text.h"
#include "event_loop.h"
#include "flash_run.h"
#include "port_session.h"
#include "serial/port_enumeration.h"
#include "service/answer_faults.h"
#include "service/service_commands.h"
#include "time_limits.h"

namespace tellwick::cli {

namespace {

using SteadyClock = std::chrono::steady_clock;

const char* CommandName(Command command) {
    switch (command) {
        case Command::Ports:
            return "ports";
        case Command::Flash:
            return "flash";
        case Command::Version:
            return "version";
        case Command::Temperature:
            return "temperature";
        case Command::Calibrate:
            return "calibrate";
        case Command::Probe:
            return "probe";
        case Command::Station:
            return "station";
        case Command::Records:
            return "records";
    }
    return "";
}

CommandRecord RunPorts() {
    CommandRecord record;
    record.command = "ports";
    auto& ports = record.ports.emplace();
    for (const PortInfo& port : EnumeratePorts()) ports.push_back({port.path, port.description});
    record.success = true;
    return record;
}

// What a service command waits for, and what it does with the answer.
struct ServiceCall {
    const char* answer_name;  // "version", "temperature", "acknowledgement of the calibration"
    void (TellwickEngine::*request)();
    bool (*answered)(const OutcomeFacts&);
};

ServiceCall CallFor(Command command) {
    switch (command) {
        case Command::Version:
            return {"version", &TellwickEngine::RequestVersion,
                    [](const OutcomeFacts& f) { return f.version.has_value(); }};
        case Command::Temperature:
            return {"temperature", &TellwickEngine::RequestTemperature,
                    [](const OutcomeFacts& f) { return f.temperature.has_value(); }};
        default:
            return {"acknowledgement of the calibration", &TellwickEngine::SendCalibration,
                    [](const OutcomeFacts& f) { return f.calibration_acknowledged; }};
    }
}

// What came instead of the answer, as the failure's reason; nothing when nothing did.
std::optional<std::string> FaultInsteadOfAnswer(const OutcomeFacts& facts) {
    if (facts.own_frame)
        return std::string(kLineEchoText);
    if (facts.malformed_version_numbers)
        return MalformedVersionReason(*facts.malformed_version_numbers);
    if (facts.calibration_answered_other)
        return OtherAcknowledgementReason(*facts.calibration_answered_other);
    return std::nullopt;
}

// The answer's facts into the record; a failure's reason when the answer is no good.
std::optional<std::string> TakeAnswer(const OutcomeFacts& facts, CommandRecord& record) {
    if (auto fault = FaultInsteadOfAnswer(facts))
        return fault;
    if (facts.version) {
        record.version = VersionText(*facts.version);
    }
    if (facts.temperature) {
        record.temperature = facts.temperature;
        if (!std::isfinite(*facts.temperature)) {
            return "the device reported no valid temperature (it sent " +
                   FormatTemperature(*facts.temperature) + ")";
        }
    }
    return std::nullopt;
}

// version, temperature and calibrate: one request, one answer.
CommandRecord RunService(const CliRequest& request, Console& console) {
    CommandRecord record;
    record.command = CommandName(request.command);
    record.port = request.port;
    if (request.command == Command::Calibrate) {
        // What the engine would refuse is refused before the port is touched.
        const CalibrationReading reading = ParseCalibrationText(request.calibration_text);
        if (!reading.accepted()) {
            return record.Fail(MessageLine(CalibrationRefusedText(reading.refusal),
                                           CalibrationRefusedDetail(reading.refusal)));
        }
        record.calibration = reading.value;
    }
    const ServiceCall call = CallFor(request.command);
    EventLoop loop;
    PortSession session(
        {request.port, 0, request.calibration_text, request.trace, console.signal_fd}, loop,
        console.err);
    if (auto failure = session.Open())
        return record.Fail(std::move(*failure));
    (session.engine().*call.request)();
    const double seconds = request.timeout_s.value_or(kServiceTimeoutS);
    const auto end = session.Wait(
        [&call](const OutcomeFacts& f) { return call.answered(f) || FaultInsteadOfAnswer(f); },
        DeadlineAfter(SteadyClock::now(), seconds));

    std::optional<std::string> failure;
    switch (end) {
        case PortSession::End::Decided:
            failure = TakeAnswer(session.facts(), record);
            break;
        case PortSession::End::DeadlineReached:
            failure = std::string("time-out: no ") + call.answer_name + " from the device within " +
                      SecondsText(seconds);
            break;
        case PortSession::End::Interrupted:
            failure = session.InterruptedText() + " while waiting for the " + call.answer_name;
            break;
        case PortSession::End::PortLost:
            failure = session.PortLostReason();
            break;
    }
    if (auto close_failure = session.Close(); close_failure && !failure)
        failure = std::move(close_failure);
    if (failure)
        return record.Fail(std::move(*failure));
    record.success = true;
    return record;
}

// The answer as plain lines for stdout.
std::string AnswerText(const CommandRecord& record) {
    std::string text;
    if (record.ports) {
        for (const PortEntry& port : *record.ports)
            text += ShownText(port.path) + "\t" + ShownText(port.description) + "\n";
    }
    if (record.version)
        text += *record.version + "\n";
    if (record.temperature && record.success)
        text += FormatTemperature(*record.temperature) + "\n";
    return text;
}

}  // namespace

std::string WriteFailure(const char* stream, int error) {
    return std::string("cannot write to ") + stream + ": " + std::strerror(error);
}

FlashJob FlashJobFor(const CliRequest& request, const Console& console, std::string port,
                     const FirmwareImage* shared_image) {
    FlashJob job;
    job.port = std::move(port);
    job.image_path = request.image;
    job.shared_image = shared_image;
    job.target_index = request.target_index;
    job.timeout_s = request.timeout_s;
    job.connect_timeout_s = request.connect_timeout_s;
    job.default_deadline_scale = console.default_deadline_scale;
    job.done_notice_wait_s = console.done_notice_wait_s;
    job.read_version = request.read_version;
    job.trace = request.trace;
    job.signal_fd = console.signal_fd;
    return job;
}

CommandRecord RunCommand(const CliRequest& request, Console& console) {
    switch (request.command) {
        case Command::Ports:
            return RunPorts();
        case Command::Flash:
            return FlashRun(FlashJobFor(request, console, request.port), console.err).Run();
        case Command::Version:
        case Command::Temperature:
        case Command::Calibrate:
            return RunService(request, console);
        case Command::Probe:
        case Command::Station:
        case Command::Records:
            break;  // several ports or records: their own commands report
    }
    return {};
}

int ReportOutcome(const CliRequest& request, CommandRecord record, Console& console) {
    console.err.FinishProgress();
    console.err.Drain(kConsolePatience);  // a write that fails shows only once it is tried
    // Status and progress that never arrived make the run a failure, as for coreutils.
    if (const int error = console.err.sink_error(); error != 0 && record.success)
        record.Fail(WriteFailure("standard error", error));
    console.out.Write(request.json ? record.ToJson() + "\n" : AnswerText(record));
    if (!record.success)
        console.err.Line("tellwick-cli: " + record.reason);
    if (const int error = console.out.error(); error != 0) {
        console.err.Line("tellwick-cli: " + WriteFailure("standard output", error));
        return kExitFailure;
    }
    return record.success ? kExitSuccess : kExitFailure;
}

}  // namespace tellwick::cli
