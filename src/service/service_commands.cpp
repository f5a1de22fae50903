#include "service/service_commands.h"

#include <array>
#include <bit>

#include "core/transmitter.h"
#include "core/window_bridge.h"
#include "protocol/commands.h"
#include "protocol/frame.h"
#include "service/answer_faults.h"

namespace tellwick {

namespace {

constexpr std::size_t kLongestRequest = ShortFrameLength(4);

// Whether any of the request reached the line: with no port open, nothing does.
bool SendShortFrame(Transmitter& port, std::uint8_t command,
                    std::span<const std::uint8_t> payload) {
    FrameBuffer<kLongestRequest> frame;
    frame.size = BuildShortFrame(command, payload, frame.bytes);
    return port.Transmit(frame.view()).written > 0;
}

}  // namespace

void ServiceCommands::SendAwaited(AwaitedAnswer answer, std::uint8_t command,
                                  std::span<const std::uint8_t> payload) {
    // Awaited before the write, so that an answer that comes during it counts; a request that
    // never went out awaits nothing.
    Await(answer);
    if (!SendShortFrame(port_, command, payload))
        EndWait(answer);
}

void ServiceCommands::RequestVersion() {
    port_.ClearLineErrors();
    bridge_.SetStatusText("Get version");
    const std::uint8_t payload[] = {kVersionPayload};
    SendAwaited(AwaitedAnswer::Version, command::kVersionRequest, payload);
}

void ServiceCommands::SendCalibration() {
    bridge_.SetStatusText("Caribrate temperature");
    const CalibrationReading reading = ParseCalibrationText(bridge_.GetCalibrationText());
    if (!reading.accepted()) {
        // Sending 0.0 for a text that holds no number would calibrate the device to a value
        // that nobody typed.
        bridge_.ShowMessage(CalibrationRefusedText(reading.refusal), MessageIcon::WarningIcon,
                            CalibrationRefusedDetail(reading.refusal));
        return;
    }
    const auto bits = std::bit_cast<std::uint32_t>(reading.value);
    const std::uint8_t payload[] = {
        static_cast<std::uint8_t>(bits >> 24), static_cast<std::uint8_t>(bits >> 16),
        static_cast<std::uint8_t>(bits >> 8), static_cast<std::uint8_t>(bits)};
    SendAwaited(AwaitedAnswer::Calibration, command::kCalibrateRequest, payload);
}

void ServiceCommands::RequestTemperature() {
    bridge_.SetTemperatureText("");
    const std::uint8_t payload[] = {kTemperaturePayload};
    SendAwaited(AwaitedAnswer::Temperature, command::kTemperatureRequest, payload);
}

void ServiceCommands::HandleVersionReply(std::span<const std::uint8_t> payload) {
    if (payload.size() < 4)
        return;  // the parser never passes one this short
    EndWait(AwaitedAnswer::Version);
    events_.Emit(VersionReceived{{payload[1], payload[2], payload[3]}});
    bridge_.SetVersionText(FormatVersion(payload));
}

void ServiceCommands::HandleCalibrationDone() {
    EndWait(AwaitedAnswer::Calibration);
    events_.Emit(CalibrationAcknowledged{});
    bridge_.ShowMessage("Caribration Done", MessageIcon::WarningIcon);
}

void ServiceCommands::HandleTemperatureReply(std::span<const std::uint8_t> payload) {
    if (payload.size() < 4)
        return;  // the parser never passes one this short
    const std::uint32_t bits = std::uint32_t{payload[0]} << 24 | std::uint32_t{payload[1]} << 16 |
                               std::uint32_t{payload[2]} << 8 | std::uint32_t{payload[3]};
    const auto value = std::bit_cast<float>(bits);
    EndWait(AwaitedAnswer::Temperature);
    events_.Emit(TemperatureReceived{value});
    bridge_.SetTemperatureText(FormatTemperature(value));
}

void ServiceCommands::Await(AwaitedAnswer answer) {
    awaited_.store(static_cast<int>(answer));
    requests_sent_.fetch_add(1);
}

void ServiceCommands::HandleMisfitReply(std::uint8_t subcode, std::size_t length) {
    if (subcode != subcode::kVersion || length == 0)
        return;
    const auto numbers = static_cast<std::uint16_t>(length - 1);
    EndWait(AwaitedAnswer::Version);
    events_.Emit(VersionMalformed{numbers});
    bridge_.SetStatusText(AsSentence(MalformedVersionReason(numbers)));
}

void ServiceCommands::HandleOtherStatus(std::uint8_t subcode) {
    if (awaited() != AwaitedAnswer::Calibration || subcode == subcode::kCalibration)
        return;
    EndWait(AwaitedAnswer::Calibration);
    events_.Emit(CalibrationAnsweredOther{subcode});
    bridge_.SetStatusText(AsSentence(OtherAcknowledgementReason(subcode)));
}

void ServiceCommands::HandleOwnFrame() {
    if (awaited() == AwaitedAnswer::None)
        return;
    EndAnyWait();
    bridge_.SetStatusText(kLineEchoStatusText);
}

}  // namespace tellwick
