// The device's protocol logic driven directly with frames from the protocol core; its replies
// go through the host's own receive parser, so each one is also a frame the host accepts.
#include "devsim/device_logic.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>

#include "host_side.h"
#include "protocol/commands.h"
#include "protocol/frame.h"
#include "protocol/frame_parser.h"
#include "support/hex.h"

namespace tellwick::devsim {
namespace {

using namespace std::chrono_literals;
using testing::Bytes;
using ::testing::HasSubstr;

// A ReplyLine that runs every reply frame through the host's FrameParser, so a reply only reaches
// the log as a name string such as "Phase:01" if the host would accept its bytes. It also keeps
// the earliest send time the device gave each reply.
class ParsingLine final : public ReplyLine {
public:
    // The time is recorded before parsing, so `times` gets an entry for every reply the device
    // sends, even one the parser rejects.
    void SendReply(std::span<const std::uint8_t> frame, DeviceTime not_before) override {
        times.push_back(not_before);
        parser.Feed(frame);
    }
    // Declared before `parser`, which is built from it. Members are initialised in declaration
    // order, so swapping these two lines would hand the parser an unconstructed log.
    testing::ReplyLog log;
    FrameParser parser{log};
    std::vector<DeviceTime> times;
};

// Shared by the fixture and by standalone copies, as in the seed test, so each copy has its own
// clock, reply line and device.
struct LogicHarness {
    // Builds the device lazily on first use. This lets a test change `options` before its first
    // Send, Advance or Logic call.
    DeviceLogic& Logic() {
        if (!logic_)
            logic_ = std::make_unique<DeviceLogic>(options, line);
        return *logic_;
    }
    // Feeds the frame at the current clock. No time passes, so anything the device schedules for
    // later stays pending until Advance.
    void Send(const Bytes& frame) { Logic().Feed(frame, now); }
    // Moving the clock alone does nothing. The Tick is what lets timed events fire, such as the
    // end of the erase or the Done notice.
    void Advance(std::chrono::milliseconds d) {
        now += d;
        Logic().Tick(now);
    }
    // Drains the log, so each call returns only the replies since the previous call.
    std::vector<std::string> Replies() {
        std::vector<std::string> out = line.log.calls();
        line.log.Clear();
        return out;
    }
    // Reset, target, erase, ReadyNotice, EraseDoneAck and an accepted header.
    void BringToProgramming(std::size_t size) {
        // Each request must get exactly its one reply: reset Phase:01, target Phase:22, erase
        // Phase:03, Ready after the erase time, and header Phase:04. EraseDoneAck is not answered.
        Send(testing::ResetRequest());
        Send(testing::SelectTarget(kTargetPanel));
        Send(testing::EraseRequest());
        // Ready only appears once the full erase time has passed and been ticked.
        Advance(options.erase_time);
        Send(testing::EraseDoneAck());
        Send(testing::ProgramHeader(static_cast<std::uint32_t>(size)));
        ASSERT_EQ(Replies(), (std::vector<std::string>{"Phase:01", "Phase:22", "Phase:03", "Ready",
                                                       "Phase:04"}));
    }
    // Sends blocks as the host does, following resend requests; returns every block answer.
    std::vector<std::string> TransferBlocks(const Bytes& image) {
        // The loop stops after ten answers per block, so a device that keeps asking for resends
        // cannot hang the test.
        std::vector<std::string> acks;
        const std::size_t count = BlockCount(image.size());
        std::size_t block = 0;
        while (block < count && acks.size() < 10 * count) {
            Send(testing::ProgramBlock(image, static_cast<std::uint16_t>(block)));
            const auto replies = Replies();
            // No answer or several answers (for example a violation, or a dropped line) ends the
            // transfer. The acks gathered so far are returned.
            if (replies.size() != 1)
                break;
            acks.push_back(replies[0]);
            // Skips the 9 characters of "BlockAck:". For "BlockAck:05 01 00 02", byte 1 is the
            // status (0 means accepted) and bytes 2 and 3 are a big-endian block number. That
            // example sends the host back to block 2.
            const Bytes ack = tellwick::testing::FromHex(replies[0].substr(9));
            block = ack[1] == 0 ? block + 1 : std::size_t{ack[2]} << 8 | ack[3];
        }
        return acks;
    }

    DeviceOptions options;
    ParsingLine line;
    DeviceTime now = DeviceTime{} + 1h;
    // Declared last, so it is destroyed before `line` and `options`, which it was constructed
    // with.
    std::unique_ptr<DeviceLogic> logic_;
};

// Mixing the harness into the fixture lets test bodies call Send, Advance and Replies directly.
class DeviceLogicTest : public ::testing::Test, public LogicHarness {};

// Parameter is the image size in bytes.
class WholeUpdate : public DeviceLogicTest, public ::testing::WithParamInterface<std::size_t> {};

TEST_P(WholeUpdate, ReceivesTheImageExactlyAndSummarisesIt) {
    const std::size_t size = GetParam();
    const Bytes image = testing::TestImage(size);
    const std::size_t count = BlockCount(size);

    Send(testing::ResetRequest());
    Send(testing::SelectTarget(kTargetSpiFlash));
    Send(testing::EraseRequest());
    // One millisecond short of the default erase time, so Ready must not have been sent yet.
    Advance(49ms);
    EXPECT_EQ(Replies(), (std::vector<std::string>{"Phase:01", "Phase:22", "Phase:03"}));
    Advance(1ms);
    EXPECT_EQ(Replies(), std::vector<std::string>{"Ready"});
    // The device stays silent on EraseDoneAck; the header that follows is answered.
    Send(testing::EraseDoneAck());
    EXPECT_TRUE(Replies().empty());
    Send(testing::ProgramHeader(static_cast<std::uint32_t>(size)));
    EXPECT_EQ(Replies(), std::vector<std::string>{"Phase:04"});

    for (std::size_t k = 0; k < count; ++k) {
        // Two milliseconds before each block make the program phase last 2 ms per block. For 1000
        // bytes that is 8 blocks, so program is 16 ms and total is 66 ms.
        Advance(2ms);
        Send(testing::ProgramBlock(image, static_cast<std::uint16_t>(k)));
        // The expected block number in big-endian order: k = 1 gives "00 01".
        const std::uint8_t number[] = {static_cast<std::uint8_t>(k >> 8),
                                       static_cast<std::uint8_t>(k)};
        EXPECT_EQ(Replies(),
                  std::vector<std::string>{"BlockAck:05 00 " + tellwick::testing::Hex(number)});
    }
    // The summary is only made on a tick, so none is pending straight after the last block.
    EXPECT_EQ(Logic().pending_summaries(), 0u);
    // A tick with no time passing is enough to release Done and the summary.
    Advance(0ms);
    EXPECT_EQ(Replies(), std::vector<std::string>{"Done"});

    const auto summary = Logic().TakeSummary();
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->target, kTargetSpiFlash);
    EXPECT_EQ(summary->image_size, size);
    EXPECT_EQ(summary->image, image);
    EXPECT_EQ(summary->image_crc, Crc16(image));
    EXPECT_EQ(summary->blocks, count);
    EXPECT_EQ(summary->resends, 0u);
    EXPECT_EQ(summary->violations, 0u);
    EXPECT_EQ(summary->frames.at("ResetRequest"), 1u);
    EXPECT_EQ(summary->frames.at("SelectTarget"), 1u);
    EXPECT_EQ(summary->frames.at("EraseRequest"), 1u);
    EXPECT_EQ(summary->frames.at("EraseDoneAck"), 1u);
    EXPECT_EQ(summary->frames.at("ProgramHeader"), 1u);
    EXPECT_EQ(summary->frames.at("ProgramBlock"), count);
    EXPECT_EQ(summary->frames.at("VersionRequest"), 0u);
    EXPECT_DOUBLE_EQ(summary->phase_ms.at("erase"), 50.0);
    EXPECT_DOUBLE_EQ(summary->phase_ms.at("program"), 2.0 * count);
    EXPECT_DOUBLE_EQ(summary->phase_ms.at("total"), 50.0 + 2.0 * count);
    EXPECT_EQ(Logic().violations(), 0u);
}

// One byte, one full block, a full block and one byte, an image ending mid-block.
INSTANTIATE_TEST_SUITE_P(Sizes, WholeUpdate, ::testing::Values(1u, 128u, 129u, 256u, 1000u));

// BringToProgramming selects kTargetPanel, which the JSON shows as target 1. A 3-byte image is one
// block. The erase time is printed with three decimals.
TEST_F(DeviceLogicTest, SummaryJsonIsOneLineWithEveryField) {
    BringToProgramming(3);
    TransferBlocks(testing::TestImage(3));
    Advance(0ms);
    const auto json = Logic().TakeSummary().value().ToJson();
    EXPECT_EQ(json.find('\n'), std::string::npos);
    for (const char* field :
         {"\"target\":1", "\"image_size\":3", "\"image_crc\":", "\"blocks\":1", "\"resends\":0",
          "\"frames\":{", "\"ProgramBlock\":1", "\"violations\":0", "\"violation_texts\":[]",
          "\"phase_ms\":{", "\"erase\":50.000", "\"program\":"}) {
        EXPECT_THAT(json, HasSubstr(field));
    }
}

// Every repeat gets its phase reply again, so the expected list has 3 Phase:01, 4 Phase:22, 2
// Phase:03 and 2 Phase:04, but only one Ready. The frame counters keep the repeats.
TEST_F(DeviceLogicTest, RepeatedRequestsAreAnsweredAndAreNoViolation) {
    for (int i = 0; i < 3; ++i) Send(testing::ResetRequest());
    for (int i = 0; i < 4; ++i) Send(testing::SelectTarget(kTargetMainBoard));
    Send(testing::EraseRequest());
    Send(testing::EraseRequest());
    Advance(options.erase_time);
    Send(testing::EraseDoneAck());
    Send(testing::ProgramHeader(300));
    // The host may send one more header after the first was accepted.
    Send(testing::ProgramHeader(300));
    EXPECT_EQ(Replies(), (std::vector<std::string>{"Phase:01", "Phase:01", "Phase:01", "Phase:22",
                                                   "Phase:22", "Phase:22", "Phase:22", "Phase:03",
                                                   "Phase:03", "Ready", "Phase:04", "Phase:04"}));
    const Bytes image = testing::TestImage(300);
    // 300 bytes is three blocks, each accepted at first try.
    EXPECT_EQ(TransferBlocks(image).size(), 3u);
    Advance(0ms);
    const auto summary = Logic().TakeSummary();
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->image, image);
    EXPECT_EQ(summary->frames.at("ResetRequest"), 3u);
    EXPECT_EQ(summary->frames.at("SelectTarget"), 4u);
    EXPECT_EQ(summary->frames.at("ProgramHeader"), 2u);
    EXPECT_EQ(Logic().violations(), 0u) << ::testing::PrintToString(Logic().violation_texts());
}

TEST_F(DeviceLogicTest, EraseRepeatCrossingTheReadyNoticeGetsAnotherNotice) {
    // The answer to the late repeat sends the host back to waiting for the erase; without a
    // second ReadyNotice it would wait for ever.
    Send(testing::ResetRequest());
    Send(testing::SelectTarget(0));
    Send(testing::EraseRequest());
    // The first erase has finished and Ready has gone out before the repeat arrives.
    Advance(options.erase_time);
    Send(testing::EraseRequest());
    Advance(options.erase_time);
    EXPECT_EQ(Replies(), (std::vector<std::string>{"Phase:01", "Phase:22", "Phase:03", "Ready",
                                                   "Phase:03", "Ready"}));
    // Both acks, the second one late, are taken silently and are not violations.
    Send(testing::EraseDoneAck());
    Send(testing::EraseDoneAck());
    Send(testing::ProgramHeader(10));
    EXPECT_EQ(Replies(), std::vector<std::string>{"Phase:04"});
    EXPECT_EQ(Logic().violations(), 0u);
}

// A reset mid-transfer discards the partial update. The summary counts only frames since the
// second reset: one ResetRequest and 8 blocks for 1000 bytes.
TEST_F(DeviceLogicTest, ResetDuringTransferStartsAFreshUpdate) {
    const Bytes image = testing::TestImage(1000);
    BringToProgramming(image.size());
    Send(testing::ProgramBlock(image, 0));
    Send(testing::ProgramBlock(image, 1));
    // Clears the two block acks so BringToProgramming's check sees only its own replies.
    Replies();
    BringToProgramming(image.size());
    EXPECT_EQ(TransferBlocks(image).size(), 8u);
    Advance(0ms);
    const auto summary = Logic().TakeSummary();
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->image, image);
    EXPECT_EQ(summary->frames.at("ResetRequest"), 1u);
    EXPECT_EQ(summary->frames.at("ProgramBlock"), 8u);
    EXPECT_EQ(Logic().violations(), 0u);
}

TEST_F(DeviceLogicTest, ServiceRequestsAreAnsweredWithTheConfiguredValues) {
    // Set before the first Logic() call so the lazily built device sees these values.
    options.version = {3, 0, 255};
    options.temperature = -10.0f;
    options.reply_delay = 7ms;
    Send(testing::VersionRequest());
    Send(testing::TemperatureRequest());
    Send(testing::CalibrateRequest(36.55f));
    // The float reply is its IEEE 754 bits in big-endian order: -10.0f is C1 20 00 00.
    EXPECT_EQ(Replies(), (std::vector<std::string>{"Version:88 03 00 FF", "Temperature:C1 20 00 00",
                                                   "Calibration"}));
    EXPECT_EQ(Logic().last_calibration(), 36.55f);
    ASSERT_EQ(line.times.size(), 3u);
    // Each reply may go out no earlier than the receive time plus the configured reply delay.
    for (const auto t : line.times) EXPECT_EQ(t, now + 7ms);
    EXPECT_EQ(Logic().violations(), 0u);
}

// A service request between two blocks is answered in arrival order and leaves the expected block
// number unchanged.
TEST_F(DeviceLogicTest, ServiceRequestsDuringTheTransferDoNotDisturbIt) {
    const Bytes image = testing::TestImage(200);
    BringToProgramming(image.size());
    Send(testing::ProgramBlock(image, 0));
    Send(testing::TemperatureRequest());
    Send(testing::ProgramBlock(image, 1));
    EXPECT_EQ(Replies(),
              (std::vector<std::string>{"BlockAck:05 00 00 00", "Temperature:41 CC 00 00",
                                        "BlockAck:05 00 00 01"}));
    EXPECT_EQ(Logic().violations(), 0u);
}

// A flawed frame sent while block 1 of a 1000-byte image is expected. The device must count
// exactly one violation, answer nothing to it, and still take the good block 1 after it.
struct FlawCase {
    // Used as the instantiated test's name.
    const char* name;
    // Builds the flawed frame, given the 1000-byte image.
    Bytes (*frame)(const Bytes& image);
    // Must appear in the first violation text.
    const char* text;
    // Clock time to let pass between the flawed frame and the good block. Only IncompleteBlock
    // sets it, so its 40 buffered bytes are judged as an incomplete frame before block 1 arrives.
    std::chrono::milliseconds quiet_after = std::chrono::milliseconds(0);
};

Bytes FlipCheckByte(Bytes frame) {
    // The last byte of a frame is its check byte.
    frame.back() ^= 0x01;
    return frame;
}

Bytes FlipCrc(Bytes frame) {
    // The byte before the check byte belongs to the CRC. The check byte is then recomputed over
    // everything before it, so the CRC is the only fault the device can find.
    frame[frame.size() - 2] ^= 0x01;
    frame.back() = CheckByte(std::span(frame).first(frame.size() - 1));
    return frame;
}

// A block frame with `length` filler bytes instead of image data, to test length checks that
// ProgramBlock cannot produce.
Bytes BlockWithData(std::uint16_t block, std::size_t length) {
    Bytes payload{static_cast<std::uint8_t>(block >> 8), static_cast<std::uint8_t>(block)};
    payload.resize(2 + length, 0x5A);
    return testing::StandardFrame(command::kProgramBlock, payload, true);
}

// Each frame arrives while block 1 of the 1000-byte image is expected.
const FlawCase kFlaws[] = {
    {"BadCrc", [](const Bytes& im) { return FlipCrc(testing::ProgramBlock(im, 1)); }, "bad CRC"},
    {"BadCheckByte", [](const Bytes& im) { return FlipCheckByte(testing::ProgramBlock(im, 1)); },
     "bad check byte"},
    {"BlockAhead", [](const Bytes& im) { return testing::ProgramBlock(im, 2); },
     "ProgramBlock 2 out of order: block 1 expected"},
    {"BlockAgain", [](const Bytes& im) { return testing::ProgramBlock(im, 0); },
     "ProgramBlock 0 out of order"},
    {"ShortBlock", [](const Bytes&) { return BlockWithData(1, 127); },
     "ProgramBlock 1 carries 127 data bytes; it must carry 128"},
    {"OverlongBlock", [](const Bytes&) { return BlockWithData(1, 129); },
     "ProgramBlock with payload length 133"},
    {"VersionAsStandardFrame",
     [](const Bytes&) { return testing::StandardFrame(command::kVersionRequest, Bytes{0x00}); },
     "VersionRequest sent as a StandardFrame"},
    {"ResetAsShortFrame",
     [](const Bytes&) { return testing::ShortFrame(command::kResetRequest, Bytes{0x00}); },
     "ResetRequest sent as a ShortFrame"},
    {"EraseDoneAckTooShort",
     [](const Bytes&) {
         // EraseDoneAck is a valid request but wrong here in both payload and phase; the expected
         // text names the payload.
         return testing::StandardFrame(command::kEraseDoneAck, Bytes{0x06, 0x02});
     },
     "EraseDoneAck with payload length 2"},
    {"HeaderDuringTransfer", [](const Bytes&) { return testing::ProgramHeader(1000); },
     "ProgramHeader while programming"},
    {"EraseDuringTransfer", [](const Bytes&) { return testing::EraseRequest(); },
     "EraseRequest while programming"},
    {"UnknownCommand",
     [](const Bytes&) {
         // 0x42 is not one of the protocol's commands.
         return testing::StandardFrame(0x42, Bytes{0x00, 0x01});
     },
     "unknown command 0x42"},
    {"StrayBytes",
     [](const Bytes&) {
         // Bytes that never form a frame; all three are reported as stray.
         return Bytes{0x01, 0xBB, 0x03};
     },
     "3 stray byte(s) outside any frame"},
    {"TemperaturePayload",
     [](const Bytes&) { return testing::ShortFrame(command::kTemperatureRequest, Bytes{0x1F}); },
     "TemperatureRequest with payload 1F; it must be 1E"},
    {"IncompleteBlock",
     [](const Bytes& im) {
         Bytes f = testing::ProgramBlock(im, 1);
         // Truncated to its first 40 bytes, so the device holds a partial frame until the quiet
         // time passes.
         f.resize(40);
         return f;
     },
     "incomplete ProgramBlock: 40 byte(s)", std::chrono::milliseconds(600)},
};

class FlawedFrame : public DeviceLogicTest, public ::testing::WithParamInterface<FlawCase> {};

// The good block 1 sent after the flaw must be acked exactly as if the flaw had never come. This
// shows the flaw neither advanced nor reset the transfer.
TEST_P(FlawedFrame, IsCountedOnceAndNotAnswered) {
    const Bytes image = testing::TestImage(1000);
    BringToProgramming(image.size());
    Send(testing::ProgramBlock(image, 0));
    EXPECT_EQ(Replies(), std::vector<std::string>{"BlockAck:05 00 00 00"});

    Send(GetParam().frame(image));
    if (GetParam().quiet_after.count() > 0)
        Advance(GetParam().quiet_after);
    Send(testing::ProgramBlock(image, 1));

    EXPECT_EQ(Replies(), std::vector<std::string>{"BlockAck:05 00 00 01"});
    EXPECT_EQ(Logic().violations(), 1u) << ::testing::PrintToString(Logic().violation_texts());
    ASSERT_FALSE(Logic().violation_texts().empty());
    EXPECT_THAT(Logic().violation_texts().front(), HasSubstr(GetParam().text));
}

// Names each instance after its case, e.g. Flaws/FlawedFrame.BadCrc.
INSTANTIATE_TEST_SUITE_P(Flaws, FlawedFrame, ::testing::ValuesIn(kFlaws),
                         [](const auto& info) { return std::string(info.param.name); });

// Blocks 0 to 6 hold 896 bytes, so the last block of a 1000-byte image must carry 104 bytes.
TEST_F(DeviceLogicTest, LastBlockMustCarryTheRestOfTheImage) {
    // The header announces 1000 bytes, but the host sends 1024: its last block is too long.
    const Bytes image = testing::TestImage(1024);
    BringToProgramming(1000);
    for (std::uint16_t k = 0; k < 7; ++k) Send(testing::ProgramBlock(image, k));
    Replies();
    Send(testing::ProgramBlock(image, 7));
    // An over-long last block is refused without any answer.
    EXPECT_TRUE(Replies().empty());
    ASSERT_EQ(Logic().violations(), 1u);
    EXPECT_EQ(Logic().violation_texts()[0],
              "ProgramBlock 7 carries 128 data bytes; it must carry 104 of an image of 1000 bytes");
}

TEST_F(DeviceLogicTest, HeaderWithImpossibleSizeIsRefused) {
    // Tries zero and one byte past capacity. Each round starts again with a reset, which shows
    // that a refused header leaves the device able to start over.
    for (const std::uint32_t size : {0u, kImageCapacity + 1}) {
        Send(testing::ResetRequest());
        Send(testing::SelectTarget(0));
        Send(testing::EraseRequest());
        Advance(options.erase_time);
        Send(testing::EraseDoneAck());
        Replies();
        Send(testing::ProgramHeader(size));
        EXPECT_TRUE(Replies().empty()) << size;
    }
    EXPECT_EQ(Logic().violations(), 2u);
    EXPECT_THAT(Logic().violation_texts()[0], HasSubstr("image size 0"));
}

// Before any reset, every request is a violation and gets no reply.
TEST_F(DeviceLogicTest, RequestsOutOfTheirPhaseAreViolations) {
    Send(testing::SelectTarget(0));
    Send(testing::EraseDoneAck());
    Send(testing::ProgramBlock(testing::TestImage(10), 0));
    EXPECT_TRUE(Replies().empty());
    EXPECT_EQ(Logic().violation_texts(),
              (std::vector<std::string>{"SelectTarget while idle", "EraseDoneAck while idle",
                                        "ProgramBlock 0 while idle"}));
    Send(testing::ResetRequest());
    // Target 3 is refused after a valid reset: only Phase:01 comes back.
    Send(testing::SelectTarget(3));
    EXPECT_EQ(Replies(), std::vector<std::string>{"Phase:01"});
    EXPECT_EQ(Logic().violation_texts().back(), "SelectTarget with unknown target byte 0x03");
}

// With rate 1.0, each block's first frame is answered with a resend of that same block and the
// repeat is accepted. Three blocks therefore take six frames and three resends.
TEST_F(DeviceLogicTest, ResendSameAsksForEveryBlockTwice) {
    options.resend_same_rate = 1.0;
    const Bytes image = testing::TestImage(300);
    BringToProgramming(image.size());
    EXPECT_EQ(TransferBlocks(image),
              (std::vector<std::string>{"BlockAck:05 01 00 00", "BlockAck:05 00 00 00",
                                        "BlockAck:05 01 00 01", "BlockAck:05 00 00 01",
                                        "BlockAck:05 01 00 02", "BlockAck:05 00 00 02"}));
    Advance(0ms);
    const auto summary = Logic().TakeSummary();
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->image, image);
    EXPECT_EQ(summary->resends, 3u);
    EXPECT_EQ(summary->blocks, 3u);
    EXPECT_EQ(summary->frames.at("ProgramBlock"), 6u);
    EXPECT_EQ(Logic().violations(), 0u);
}

TEST_F(DeviceLogicTest, ResendBackJumpsToEarlierBlocksAndTheImageStaysExact) {
    options.resend_back_rate = 1.0;
    // 20 blocks, so blocks 1 to 19 can each jump back.
    const Bytes image = testing::TestImage(20 * kBlockSize);
    BringToProgramming(image.size());
    const auto acks = TransferBlocks(image);
    int jumps = 0;
    for (const auto& ack : acks) {
        if (ack.starts_with("BlockAck:05 01"))
            ++jumps;
    }
    // Every block from 1 on jumps back once, to one of the 8 blocks before it.
    EXPECT_EQ(jumps, 19);
    Advance(0ms);
    const auto summary = Logic().TakeSummary();
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->image, image);
    EXPECT_EQ(summary->resends, 19u);
    EXPECT_EQ(summary->blocks, 20u);
    // Each jump replays at least the block it went back to, so more than 39 block frames are sent.
    EXPECT_GT(summary->frames.at("ProgramBlock"), 20u + 19u);
    EXPECT_EQ(Logic().violations(), 0u);
}

TEST_F(DeviceLogicTest, BlockFaultsRepeatForASeedAndChangeWithIt) {
    // Each run uses its own harness, so the only difference between runs is the seed. 4000 bytes
    // is 32 blocks, enough for the dice to differ.
    const auto run = [](std::uint32_t seed) {
        LogicHarness t;
        t.options.seed = seed;
        t.options.resend_same_rate = 0.3;
        t.options.resend_back_rate = 0.3;
        t.BringToProgramming(4000);
        return t.TransferBlocks(testing::TestImage(4000));
    };
    const auto first = run(5);
    EXPECT_EQ(run(5), first);
    EXPECT_NE(run(6), first);
}

TEST_F(DeviceLogicTest, LineDropIsAskedForOnceTheNamedBlockArrives) {
    // The drop is requested when block 2 arrives, and that block gets no ack.
    options.drop_line_after_block = 2;
    const Bytes image = testing::TestImage(1000);
    BringToProgramming(image.size());
    Send(testing::ProgramBlock(image, 0));
    Send(testing::ProgramBlock(image, 1));
    EXPECT_FALSE(Logic().line_drop_requested());
    Send(testing::ProgramBlock(image, 2));
    EXPECT_TRUE(Logic().line_drop_requested());
    EXPECT_EQ(Replies(),
              (std::vector<std::string>{"BlockAck:05 00 00 00", "BlockAck:05 00 00 01"}));
}

// --- A device that lies ----------------------------------------------------------------

TEST_F(DeviceLogicTest, ResendToAsksOnceForTheNamedBlock) {
    // The answer to block 2's frame is a request for block 0. The host replays 0 to 3, and the
    // second pass through block 2 is accepted, so the resend happens once.
    options.resend_to = DeviceOptions::ResendTo{0, 2};
    const Bytes image = testing::TestImage(4 * kBlockSize);
    BringToProgramming(image.size());
    EXPECT_EQ(TransferBlocks(image),
              (std::vector<std::string>{"BlockAck:05 00 00 00", "BlockAck:05 00 00 01",
                                        "BlockAck:05 01 00 00", "BlockAck:05 00 00 00",
                                        "BlockAck:05 00 00 01", "BlockAck:05 00 00 02",
                                        "BlockAck:05 00 00 03"}));
    Advance(0ms);
    const auto summary = Logic().TakeSummary();
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->image, image);
    EXPECT_EQ(summary->resends, 1u);
    EXPECT_EQ(Logic().violations(), 0u);
}

TEST_F(DeviceLogicTest, ResendToCanNameABlockPastTheImagesEnd) {
    // The answer to block 1 names block 65534 (FF FE) although the image has only 3 blocks: the
    // named block is sent unchecked.
    options.resend_to = DeviceOptions::ResendTo{65534, 1};
    const Bytes image = testing::TestImage(3 * kBlockSize);
    BringToProgramming(image.size());
    Send(testing::ProgramBlock(image, 0));
    Send(testing::ProgramBlock(image, 1));
    EXPECT_EQ(Replies(),
              (std::vector<std::string>{"BlockAck:05 00 00 00", "BlockAck:05 01 FF FE"}));
}

TEST_F(DeviceLogicTest, DoneAfterCountsEveryBlockFrameAndIgnoresWhatWasAccepted) {
    // Block 1 is answered with a resend to block 0, so of three block frames only block 0 is
    // accepted. Done still comes after the third frame.
    options.done_after_blocks = 3;
    options.resend_to = DeviceOptions::ResendTo{0, 1};
    const Bytes image = testing::TestImage(10 * kBlockSize);
    BringToProgramming(image.size());
    for (const std::uint16_t block : {0, 1, 0}) Send(testing::ProgramBlock(image, block));
    Advance(0ms);
    EXPECT_EQ(Replies(), (std::vector<std::string>{"BlockAck:05 00 00 00", "BlockAck:05 01 00 00",
                                                   "BlockAck:05 00 00 00", "Done"}));
    const auto summary = Logic().TakeSummary();
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->blocks, 1u);
    EXPECT_EQ(summary->frames.at("ProgramBlock"), 3u);
}

}  // namespace
}  // namespace tellwick::devsim
