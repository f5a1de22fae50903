/*
 * Names and prints the frames seen on the line for the trace. Sent frames go straight from OnSent
 * to Print, named by HostFrameName. Received chunks go through DeviceFrameSplitter, whose Step
 * keeps its state across chunks and calls the tracer back with each frame, bad-check frame or run
 * of noise. Print stamps each line with the seconds since the tracer's origin.
 */
#include "frame_tracer.h"

#include <cstdio>

#include "console_output.h"
#include "protocol/frame.h"

namespace tellwick::cli {

namespace {

// Unknown codes yield an empty view, so callers fall back to Unknown; code 0x07 would print as
// "Unknown07".
std::string_view RequestName(std::uint8_t code) {
    switch (code) {
        case command::kResetRequest:
            return "ResetRequest";
        case command::kEraseRequest:
            return "EraseRequest";
        case command::kProgramHeader:
            return "ProgramHeader";
        case command::kProgramBlock:
            return "ProgramBlock";
        case command::kEraseDoneAck:
            return "EraseDoneAck";
        case command::kSelectTarget:
            return "SelectTarget";
        case command::kVersionRequest:
            return "VersionRequest";
        case command::kCalibrateRequest:
            return "CalibrateRequest";
        case command::kTemperatureRequest:
            return "TemperatureRequest";
        default:
            return {};
    }
}

std::string Unknown(std::uint8_t code) {
    char text[16];
    std::snprintf(text, sizeof text, "Unknown%02X", code);
    return text;
}

}  // namespace

// Byte 2 is the command byte after the two start bytes, so a frame shorter than three bytes has no
// name.
std::string HostFrameName(std::span<const std::uint8_t> frame) {
    if (frame.size() < 3)
        return "Fragment";
    const std::string_view name = RequestName(frame[2]);
    return name.empty() ? Unknown(frame[2]) : std::string(name);
}

std::string DeviceFrameName(std::span<const std::uint8_t> frame) {
    if (frame.size() < 3)
        return "Fragment";
    switch (frame[2]) {
        case command::kReadyNotice:
            return "ReadyNotice";
        case command::kDoneNotice:
            return "DoneNotice";
        case command::kTemperatureReply:
            return "TemperatureReply";
        case command::kStatusReply: {
            // A StatusReply's sub-code is the code of the request it answers.
            if (frame.size() < 7)
                return "StatusReply";
            const std::string_view answers = RequestName(frame[5]);
            return "StatusReply[" + (answers.empty() ? Unknown(frame[5]) : std::string(answers)) +
                   "]";
        }
        default:
            return Unknown(frame[2]);
    }
}

// Collects noise byte by byte and flushes at each fill, so a long run prints as lines of at most
// 32 bytes.
void DeviceFrameSplitter::AddNoise(std::span<const std::uint8_t> bytes) {
    for (const std::uint8_t b : bytes) {
        noise_[noise_size_++] = b;
        if (noise_size_ == kNoiseLine)
            FlushNoise();
    }
}

void DeviceFrameSplitter::FlushNoise() {
    if (noise_size_ == 0)
        return;
    sink_(Kind::Noise, {noise_, noise_size_});
    noise_size_ = 0;
}

// A frame is 0xAA 0xBB, a command byte, a big-endian payload length, the payload and one check
// byte, which makes length + 6 bytes in all.
void DeviceFrameSplitter::Step(std::uint8_t b) {
    if (frame_size_ == 0) {
        if (b == 0xAA) {
            frame_[frame_size_++] = b;
        } else {
            AddNoise({&b, 1});
        }
        return;
    }
    if (frame_size_ == 1 && b != 0xBB) {
        AddNoise({frame_, 1});
        frame_size_ = 0;
        Step(b);  // this byte may begin a frame itself
        return;
    }
    frame_[frame_size_++] = b;
    if (frame_size_ == 2)
        FlushNoise();  // a frame begins: the noise before it is complete
    if (frame_size_ < 5)
        return;
    // Length bytes 00 02 give 2, so this frame is complete at 8 bytes.
    const std::size_t length = (std::size_t{frame_[3]} << 8) | frame_[4];
    // A length over what a reply may carry cannot be a frame. Its five bytes become noise, and the
    // bytes after them are scanned afresh.
    if (length > kMaxReplyPayload) {
        AddNoise({frame_, frame_size_});
        frame_size_ = 0;
        return;
    }
    if (frame_size_ < length + 6)
        return;
    // The count is cleared before the sink runs. The span still points into frame_, which stays
    // intact until the next Step.
    const std::span<const std::uint8_t> frame{frame_, frame_size_};
    frame_size_ = 0;
    sink_(CheckByte(frame) == 0 ? Kind::Frame : Kind::BadCheck, frame);
}

// Noise is printed at the end of each chunk instead of waiting for more bytes, while a partial
// frame waits for the next chunk.
void DeviceFrameSplitter::Feed(std::span<const std::uint8_t> chunk) {
    for (const std::uint8_t b : chunk) Step(b);
    FlushNoise();
}

FrameTracer::FrameTracer(ConsoleOutput& output, Clock::time_point origin)
    : output_(output),
      origin_(origin),
      splitter_([this](DeviceFrameSplitter::Kind kind, std::span<const std::uint8_t> bytes) {
          switch (kind) {
              case DeviceFrameSplitter::Kind::Frame:
                  Print('<', DeviceFrameName(bytes), bytes);
                  break;
              case DeviceFrameSplitter::Kind::BadCheck:
                  Print('<', DeviceFrameName(bytes) + "(bad check byte)", bytes);
                  break;
              case DeviceFrameSplitter::Kind::Noise:
                  Print('<', "Noise", bytes);
                  break;
          }
      }) {}

// Seconds 12.3456 with '>' give "12.346 > ", then the name and each byte as two upper-case hex
// digits, each preceded by a space.
std::string FrameTracer::FormatLine(double seconds, char direction, std::string_view name,
                                    std::span<const std::uint8_t> bytes) {
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%.3f %c ", seconds, direction);
    std::string line = stamp;
    line += name;
    static constexpr char kDigits[] = "0123456789ABCDEF";
    for (const std::uint8_t b : bytes) {
        line += ' ';
        line += kDigits[b >> 4];
        line += kDigits[b & 0x0F];
    }
    return line;
}

void FrameTracer::Print(char direction, std::string_view name,
                        std::span<const std::uint8_t> bytes) {
    const double seconds = std::chrono::duration<double>(Clock::now() - origin_).count();
    output_.Line(FormatLine(seconds, direction, name, bytes));
}

void FrameTracer::OnSent(std::span<const std::uint8_t> frame) {
    Print('>', HostFrameName(frame), frame);
}

void FrameTracer::OnReceived(std::span<const std::uint8_t> chunk) {
    splitter_.Feed(chunk);
}

}  // namespace tellwick::cli
