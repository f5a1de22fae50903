/*
 * Checks that BuildStandardFrame and BuildShortFrame write exact bytes, and that the XOR of any
 * built frame, check byte included, is zero. It also pins Crc16 to a check value and its
 * empty-input result. Further tests check the largest payload each length field accepts, that
 * writes stay inside the caller's buffer, and that FrameBuffer holds a built frame through its
 * size and view.
 */
#include "protocol/frame.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "protocol/commands.h"
#include "support/hex.h"

namespace tellwick {
namespace {

using testing::FromHex;
using testing::Hex;

// short_frame selects BuildShortFrame; with_crc is passed only to BuildStandardFrame.
struct FrameCase {
    const char* name;
    bool short_frame;
    std::uint8_t command;
    std::vector<std::uint8_t> payload;
    bool with_crc;
    std::string expected;  // hex
};

void PrintTo(const FrameCase& c, std::ostream* os) {
    *os << c.name;
}

class FrameVectors : public ::testing::TestWithParam<FrameCase> {};

// The output buffer is oversized and then trimmed to the count returned.
TEST_P(FrameVectors, BuildsTheExactBytesAndXorsToZero) {
    const FrameCase& c = GetParam();
    std::vector<std::uint8_t> out(1024);
    const std::size_t n = c.short_frame ? BuildShortFrame(c.command, c.payload, out)
                                        : BuildStandardFrame(c.command, c.payload, out, c.with_crc);
    out.resize(n);
    EXPECT_EQ(Hex(out), c.expected);
    EXPECT_EQ(CheckByte(out), 0x00) << "XOR of a whole frame, check byte included";
}

// Worked check bytes: for ResetRequest, AA^BB^01^00^01 = 11; for the short VersionRequest, whose
// length is one byte, AA^BB^88^01^00 = 98. With a CRC, the length counts the two CRC bytes:
// ProgramHeader's 4 payload bytes give length 6.
INSTANTIATE_TEST_SUITE_P(
    Protocol, FrameVectors,
    ::testing::Values(
        FrameCase{"ResetRequest", false, 0x01, {0x00}, false, "AA BB 01 00 01 00 11"},
        FrameCase{"VersionRequest", true, 0x88, {0x00}, false, "AA BB 88 01 00 98"},
        FrameCase{"TemperatureRequest", true, 0xDD, {0x1E}, false, "AA BB DD 01 1E D3"},
        FrameCase{"ProgramHeader4096",
                  false,
                  0x04,
                  {0x00, 0x00, 0x10, 0x00},
                  true,
                  "AA BB 04 00 06 00 00 10 00 8D 66 E8"},
        FrameCase{"ProgramHeader1000",
                  false,
                  0x04,
                  {0x00, 0x00, 0x03, 0xE8},
                  true,
                  "AA BB 04 00 06 00 00 03 E8 A7 60 3F"},
        FrameCase{"ProgramBlockOneByte",
                  false,
                  0x05,
                  {0x00, 0x00, 0x5A},
                  true,
                  "AA BB 05 00 05 00 00 5A 9B 0B DB"},
        FrameCase{
            "EraseDoneAck", false, 0x0F, {0x06, 0x02, 0x00}, false, "AA BB 0F 00 03 06 02 00 19"},
        FrameCase{"SelectTargetPanel", false, 0x22, {0x01}, false, "AA BB 22 00 01 01 33"},
        FrameCase{"CalibrateRequest25_5",
                  true,
                  0xCC,
                  {0x41, 0xCC, 0x00, 0x00},
                  false,
                  "AA BB CC 04 41 CC 00 00 54"},
        FrameCase{"EmptyStandard", false, 0x07, {}, false, "AA BB 07 00 00 16"},
        FrameCase{"EmptyShort", true, 0x07, {}, false, "AA BB 07 00 16"}),
    [](const auto& info) { return std::string(info.param.name); });

// "123456789" must give 0x29B1, no input gives 0xFFFF, and CheckByte of no bytes is 0.
TEST(Crc16, CheckValueAndEmptyInput) {
    const std::string digits = "123456789";
    EXPECT_EQ(Crc16({reinterpret_cast<const std::uint8_t*>(digits.data()), digits.size()}), 0x29B1);
    EXPECT_EQ(Crc16({}), 0xFFFF);
    EXPECT_EQ(CheckByte({}), 0x00);
}

// 300 is 0x012C, so the length bytes are 01 then 2C, and the frame is 5 header bytes + 300 + 1
// check byte = 306.
TEST(BuildStandardFrame, LengthAbove255UsesTheHighByte) {
    std::vector<std::uint8_t> payload(300, 0x5A);
    std::vector<std::uint8_t> out(400);
    ASSERT_EQ(BuildStandardFrame(0x05, payload, out), 306u);
    EXPECT_EQ(out[3], 0x01);
    EXPECT_EQ(out[4], 0x2C);
    EXPECT_EQ(CheckByte(std::span(out).first(306)), 0x00);
}

// A standard frame adds 6 bytes, or 8 with a CRC, so 65,529 and 65,527 payload bytes are the
// limits; one more byte returns 0. The short frame's one length byte caps it at 255, giving 4 +
// 255 + 1 = 260.
TEST(BuildFrame, RefusesWhatTheLengthFieldOrTheWriteCountCannotCarry) {
    std::vector<std::uint8_t> out(70'000, 0xEE);
    // The largest StandardFrame is 65,535 bytes in all.
    std::vector<std::uint8_t> largest(65'535 - 6);
    EXPECT_EQ(BuildStandardFrame(0x05, largest, out), 65'535u);
    std::vector<std::uint8_t> too_long(65'535 - 5);
    std::fill(out.begin(), out.end(), 0xEE);
    EXPECT_EQ(BuildStandardFrame(0x05, too_long, out), 0u);
    EXPECT_EQ(BuildStandardFrame(0x05, std::span(largest).first(65'535 - 8), out, true), 65'535u);
    EXPECT_EQ(BuildStandardFrame(0x05, largest, out, true), 0u);

    std::vector<std::uint8_t> short_max(255), short_over(256);
    EXPECT_EQ(BuildShortFrame(0xCC, short_max, out), 260u);
    EXPECT_EQ(BuildShortFrame(0xCC, short_over, out), 0u);
}

// The buffer is filled with EE so that any stray write shows. Refused builds must leave all of it
// unchanged, and the 12-byte build must stop before storage[12].
TEST(BuildFrame, NeverWritesPastTheCallersBuffer) {
    std::vector<std::uint8_t> storage(16, 0xEE);
    const std::uint8_t payload[4] = {1, 2, 3, 4};
    // 4 payload bytes + CRC need 12 bytes; offer 11 inside a larger buffer.
    EXPECT_EQ(BuildStandardFrame(0x04, payload, std::span(storage).first(11), true), 0u);
    EXPECT_EQ(BuildShortFrame(0xCC, payload, std::span(storage).first(8)), 0u);
    for (std::uint8_t b : storage) EXPECT_EQ(b, 0xEE);
    EXPECT_EQ(BuildStandardFrame(0x04, payload, std::span(storage).first(12), true), 12u);
    EXPECT_EQ(storage[12], 0xEE);
}

// The expected bytes match the ProgramHeader1000 vector; view must cover exactly the first size
// bytes.
TEST(FrameBuffer, HoldsABuiltFrame) {
    FrameBuffer<kProgramHeaderLength> frame;
    const std::uint8_t size[4] = {0x00, 0x00, 0x03, 0xE8};
    frame.size = BuildStandardFrame(command::kProgramHeader, size, frame.bytes, true);
    EXPECT_EQ(Hex(frame.view()), "AA BB 04 00 06 00 00 03 E8 A7 60 3F");
}

}  // namespace
}  // namespace tellwick
