#include "devsim/host_frame_reader.h"

#include <cstdio>
#include <cstring>

#include "protocol/commands.h"
#include "protocol/frame.h"

namespace tellwick::devsim {
namespace {

struct MessageRule {
    std::uint8_t command;
    const char* name;
    FrameLayout layout;
    std::size_t min_length;  // payload length, CRC included
    std::size_t max_length;
    bool has_crc;
};

constexpr MessageRule kRules[] = {
    {command::kResetRequest, "ResetRequest", FrameLayout::Standard, 1, 1, false},
    {command::kEraseRequest, "EraseRequest", FrameLayout::Standard, 1, 1, false},
    {command::kProgramHeader, "ProgramHeader", FrameLayout::Standard, 6, 6, true},
    // Block number, 1 to 128 data bytes, CRC.
    {command::kProgramBlock, "ProgramBlock", FrameLayout::Standard, 2 + 1 + 2, 2 + kBlockSize + 2,
     true},
    {command::kEraseDoneAck, "EraseDoneAck", FrameLayout::Standard, 3, 3, false},
    {command::kSelectTarget, "SelectTarget", FrameLayout::Standard, 1, 1, false},
    {command::kVersionRequest, "VersionRequest", FrameLayout::Short, 1, 1, false},
    {command::kCalibrateRequest, "CalibrateRequest", FrameLayout::Short, 4, 4, false},
    {command::kTemperatureRequest, "TemperatureRequest", FrameLayout::Short, 1, 1, false},
};

const MessageRule* FindRule(std::uint8_t command) {
    for (const auto& rule : kRules) {
        if (rule.command == command)
            return &rule;
    }
    return nullptr;
}

const char* LayoutName(FrameLayout layout) {
    return layout == FrameLayout::Standard ? "StandardFrame" : "ShortFrame";
}

std::string Format(const char* format, auto... args) {
    char text[160];
    std::snprintf(text, sizeof text, format, args...);
    return text;
}

enum class Verdict { NeedMore, BadLength, BadCheck, BadCrc, Sound };

struct Reading {
    Verdict verdict = Verdict::NeedMore;
    std::size_t frame_length = 0;
    std::size_t payload_length = 0;  // CRC included
    std::size_t header_length = 0;
};

// Reads the buffer as a frame of `layout` for the message of `rule`.
Reading Read(const MessageRule& rule, FrameLayout layout, std::span<const std::uint8_t> bytes) {
    Reading r;
    r.header_length = layout == FrameLayout::Standard ? 5 : 4;
    if (bytes.size() < r.header_length)
        return r;
    r.payload_length = layout == FrameLayout::Standard
                           ? static_cast<std::size_t>(bytes[3] << 8 | bytes[4])
                           : bytes[3];
    if (r.payload_length < rule.min_length || r.payload_length > rule.max_length) {
        r.verdict = Verdict::BadLength;
        return r;
    }
    r.frame_length = r.header_length + r.payload_length + 1;
    if (bytes.size() < r.frame_length)
        return r;
    const auto frame = bytes.first(r.frame_length);
    if (CheckByte(frame) != 0) {
        r.verdict = Verdict::BadCheck;
        return r;
    }
    if (rule.has_crc) {
        const std::size_t crc_at = r.frame_length - 3;
        const std::uint16_t sent =
            static_cast<std::uint16_t>(frame[crc_at] << 8 | frame[crc_at + 1]);
        if (Crc16(frame.first(crc_at)) != sent) {
            r.verdict = Verdict::BadCrc;
            return r;
        }
    }
    r.verdict = Verdict::Sound;
    return r;
}

std::string ExpectedLengthText(const MessageRule& rule) {
    if (rule.min_length == rule.max_length)
        return Format("%zu", rule.min_length);
    return Format("%zu to %zu", rule.min_length, rule.max_length);
}

}  // namespace

const char* HostMessageName(std::uint8_t command) {
    const MessageRule* rule = FindRule(command);
    return rule ? rule->name : nullptr;
}

void HostFrameReader::Feed(std::uint8_t byte, DeviceTime arrival) {
    last_byte_ = arrival;
    if (size_ == buffer_.size()) {
        // Cannot happen: every candidate is decided well before the buffer is full.
        sink_.OnViolation("frame buffer overrun");
        Drop(size_);
        skipping_ = true;
    }
    buffer_[size_++] = byte;
    while (size_ > 0 && Examine(arrival) == Step::Consumed) {
    }
}

HostFrameReader::Step HostFrameReader::Examine(DeviceTime arrival) {
    if (buffer_[0] != kSync1 || (size_ >= 2 && buffer_[1] != kSync2)) {
        if (!skipping_)
            ++stray_;
        Drop(1);
        return Step::Consumed;
    }
    if (size_ < 3)
        return Step::NeedMore;
    skipping_ = false;
    ReportStray();

    const std::uint8_t command = buffer_[2];
    const MessageRule* rule = FindRule(command);
    if (rule == nullptr) {
        sink_.OnViolation(Format("unknown command 0x%02X", command));
        Drop(2);
        skipping_ = true;
        return Step::Consumed;
    }
    const std::span<const std::uint8_t> bytes(buffer_.data(), size_);
    const Reading r = Read(*rule, rule->layout, bytes);
    switch (r.verdict) {
        case Verdict::NeedMore:
            return Step::NeedMore;
        case Verdict::BadLength: {
            const FrameLayout other =
                rule->layout == FrameLayout::Standard ? FrameLayout::Short : FrameLayout::Standard;
            const Reading alt = Read(*rule, other, bytes);
            if (alt.verdict == Verdict::NeedMore)
                return Step::NeedMore;
            if (alt.verdict == Verdict::Sound) {
                sink_.OnViolation(Format("%s sent as a %s; it must be a %s", rule->name,
                                         LayoutName(other), LayoutName(rule->layout)));
                Drop(alt.frame_length);
                return Step::Consumed;
            }
            sink_.OnViolation(Format("%s with payload length %zu; it must be %s", rule->name,
                                     r.payload_length, ExpectedLengthText(*rule).c_str()));
            Drop(2);
            skipping_ = true;
            return Step::Consumed;
        }
        case Verdict::BadCheck: {
            const std::uint8_t sent = buffer_[r.frame_length - 1];
            const std::uint8_t wanted =
                CheckByte(std::span<const std::uint8_t>(buffer_.data(), r.frame_length - 1));
            sink_.OnViolation(Format("%s with a bad check byte: 0x%02X, should be 0x%02X",
                                     rule->name, sent, wanted));
            Drop(r.frame_length);
            return Step::Consumed;
        }
        case Verdict::BadCrc: {
            const std::size_t crc_at = r.frame_length - 3;
            const unsigned sent = buffer_[crc_at] << 8 | buffer_[crc_at + 1];
            const unsigned wanted = Crc16(std::span<const std::uint8_t>(buffer_.data(), crc_at));
            sink_.OnViolation(
                Format("%s with a bad CRC: 0x%04X, should be 0x%04X", rule->name, sent, wanted));
            Drop(r.frame_length);
            return Step::Consumed;
        }
        case Verdict::Sound: {
            HostFrame frame;
            frame.command = command;
            frame.layout = rule->layout;
            frame.bytes = bytes.first(r.frame_length);
            frame.payload =
                bytes.subspan(r.header_length, r.payload_length - (rule->has_crc ? 2 : 0));
            sink_.OnHostFrame(frame, arrival);
            Drop(r.frame_length);
            return Step::Consumed;
        }
    }
    return Step::NeedMore;
}

void HostFrameReader::Drop(std::size_t count) {
    if (count >= size_) {
        size_ = 0;
        return;
    }
    std::memmove(buffer_.data(), buffer_.data() + count, size_ - count);
    size_ -= count;
}

void HostFrameReader::ReportStray() {
    if (stray_ == 0)
        return;
    sink_.OnViolation(Format("%zu stray byte(s) outside any frame", stray_));
    stray_ = 0;
}

void HostFrameReader::Tick(DeviceTime now) {
    if (now - last_byte_ < kStaleFrame)
        return;
    if (size_ > 0) {
        const char* name = size_ >= 3 ? HostMessageName(buffer_[2]) : nullptr;
        sink_.OnViolation(
            Format("incomplete %s: %zu byte(s), then nothing more", name ? name : "frame", size_));
        size_ = 0;
    }
    ReportStray();
    skipping_ = false;
}

std::optional<DeviceTime> HostFrameReader::Deadline() const {
    if (size_ == 0 && stray_ == 0 && !skipping_)
        return std::nullopt;
    return last_byte_ + kStaleFrame;
}

}  // namespace tellwick::devsim
