#include "frame_tracer.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "protocol/frame.h"
#include "support/frames.h"
#include "support/hex.h"

namespace tellwick::cli {
namespace {

using testing::FromHex;
using testing::Hex;
using testing::StandardFrame;

TEST(FrameTracerTest, HostFramesAreNamedByTheirCommand) {
    struct Case {
        const char* frame;
        const char* name;
    };
    const Case cases[] = {
        {"AA BB 01 00 01 00 11", "ResetRequest"},
        {"AA BB 22 00 01 01 33", "SelectTarget"},
        {"AA BB 03 00 01 00 13", "EraseRequest"},
        {"AA BB 0F 00 03 06 02 00 19", "EraseDoneAck"},
        {"AA BB 04 00 06 00 00 10 00 8D 66 E8", "ProgramHeader"},
        {"AA BB 05 00 04 00 00 00 00 00", "ProgramBlock"},
        {"AA BB 88 01 00 98", "VersionRequest"},
        {"AA BB CC 04 41 CC 00 00 54", "CalibrateRequest"},
        {"AA BB DD 01 1E D3", "TemperatureRequest"},
        {"AA BB 42 00 00 F9", "Unknown42"},
    };
    for (const Case& c : cases) EXPECT_EQ(HostFrameName(FromHex(c.frame)), c.name) << c.frame;
}

TEST(FrameTracerTest, DeviceFramesAreNamedByCommandAndSubCode) {
    struct Case {
        std::vector<std::uint8_t> frame;
        const char* name;
    };
    const Case cases[] = {
        {StandardFrame(0x06, {}), "ReadyNotice"},
        {StandardFrame(0x07, {}), "DoneNotice"},
        {StandardFrame(0x0F, {0x01}), "StatusReply[ResetRequest]"},
        {StandardFrame(0x0F, {0x22}), "StatusReply[SelectTarget]"},
        {StandardFrame(0x0F, {0x05, 0x00, 0x00, 0x03}), "StatusReply[ProgramBlock]"},
        {StandardFrame(0x0F, {0x88, 1, 2, 10}), "StatusReply[VersionRequest]"},
        {StandardFrame(0x0F, {0xCC}), "StatusReply[CalibrateRequest]"},
        {StandardFrame(0x0F, {0x77}), "StatusReply[Unknown77]"},
        {StandardFrame(0xDD, {0x41, 0xCC, 0x00, 0x00}), "TemperatureReply"},
    };
    for (const Case& c : cases) EXPECT_EQ(DeviceFrameName(c.frame), c.name) << Hex(c.frame);
}

struct Piece {
    DeviceFrameSplitter::Kind kind;
    std::string hex;
    bool operator==(const Piece&) const = default;
};

std::vector<Piece> Split(const std::vector<std::uint8_t>& stream, std::size_t cut) {
    std::vector<Piece> pieces;
    DeviceFrameSplitter splitter([&](DeviceFrameSplitter::Kind k, std::span<const std::uint8_t> b) {
        pieces.push_back({k, Hex(b)});
    });
    const std::span<const std::uint8_t> all(stream);
    splitter.Feed(all.first(cut));
    splitter.Feed(all.subspan(cut));
    return pieces;
}

TEST(FrameTracerTest, ReceivedFramesAreFoundWhereverTheChunksAreCut) {
    // Noise, a StatusReply, a reply with a wrong check byte, a frame announcing more payload
    // than a reply may carry, a lone AA, and a ReadyNotice.
    std::vector<std::uint8_t> stream = FromHex("01 02");
    const auto status = StandardFrame(0x0F, {0x01});
    auto bad = StandardFrame(0x0F, {0x03});
    bad.back() ^= 0xFF;
    const auto ready = StandardFrame(0x06, {});
    stream.insert(stream.end(), status.begin(), status.end());
    stream.insert(stream.end(), bad.begin(), bad.end());
    const auto too_long = FromHex("AA BB 0F 00 15");
    stream.insert(stream.end(), too_long.begin(), too_long.end());
    stream.push_back(0xAA);
    stream.insert(stream.end(), ready.begin(), ready.end());

    using K = DeviceFrameSplitter::Kind;
    const std::vector<Piece> whole = Split(stream, stream.size());
    const std::vector<Piece> expected = {
        {K::Noise, "01 02"},     {K::Frame, Hex(status)},
        {K::BadCheck, Hex(bad)}, {K::Noise, "AA BB 0F 00 15 AA"},
        {K::Frame, Hex(ready)},
    };
    EXPECT_EQ(whole, expected);

    // Cut anywhere, the frames come out the same; only the noise may be split in two.
    for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
        std::vector<Piece> frames;
        for (const Piece& p : Split(stream, cut)) {
            if (p.kind != K::Noise)
                frames.push_back(p);
        }
        EXPECT_EQ(frames, (std::vector<Piece>{expected[1], expected[2], expected[4]}))
            << "cut at " << cut;
    }
}

TEST(FrameTracerTest, LongNoiseIsCutIntoShortLines) {
    std::vector<std::size_t> sizes;
    DeviceFrameSplitter splitter([&](DeviceFrameSplitter::Kind, std::span<const std::uint8_t> b) {
        sizes.push_back(b.size());
    });
    const std::vector<std::uint8_t> junk(70, 0x55);
    splitter.Feed(junk);
    EXPECT_EQ(sizes, (std::vector<std::size_t>{32, 32, 6}));
}

TEST(FrameTracerTest, LineFormat) {
    EXPECT_EQ(FrameTracer::FormatLine(12.3454, '>', "ProgramBlock", FromHex("AA BB 05")),
              "12.345 > ProgramBlock AA BB 05");
    EXPECT_EQ(FrameTracer::FormatLine(0, '<', "DoneNotice", FromHex("AA BB 07 00 00 16")),
              "0.000 < DoneNotice AA BB 07 00 00 16");
}

}  // namespace
}  // namespace tellwick::cli
