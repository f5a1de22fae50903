/*
 * Checks how FrameParser turns a byte stream into handler calls, using RecordingHandlers as the
 * sink so each test compares the ordered list of calls it recorded. Table-driven streams cover
 * sync hunting, the length limit, check bytes and short replies. Other tests split one frame
 * across three Feed calls, feed a long run of frames, call Resync mid-frame and from a second
 * thread, and use a subclass that also records the fault hooks. Each parser is built on its
 * handlers and fed through Feed; Resync may come between Feed calls or from another thread.
 */
#include "protocol/frame_parser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "protocol/frame.h"
#include "support/frames.h"
#include "support/hex.h"
#include "support/recording_handlers.h"

namespace tellwick {
namespace {

using testing::ShortFrame;
using testing::StandardFrame;

using testing::FromHex;
using testing::RecordingHandlers;
using Calls = std::vector<std::string>;

// Feeds the whole stream in one call and requires the parser to end back at WaitSync1, so every
// stream in the table must end on a frame boundary or with its last frame given up.
Calls FeedAll(const std::vector<std::uint8_t>& bytes) {
    RecordingHandlers handlers;
    FrameParser parser(handlers);
    parser.Feed(bytes);
    EXPECT_EQ(parser.state(), ParserState::WaitSync1);
    return handlers.calls();
}

// The name labels the test and its printout, the stream is hex text decoded by FromHex, and
// expected is the ordered list of handler calls.
struct StreamCase {
    const char* name;
    std::string stream;  // hex
    Calls expected;
};

// gtest prints parameters with this, so a failure names the case instead of dumping its bytes.
void PrintTo(const StreamCase& c, std::ostream* os) {
    *os << c.name;
}

class ParserStreams : public ::testing::TestWithParam<StreamCase> {};

TEST_P(ParserStreams, DispatchesExactlyTheVerifiedFrames) {
    EXPECT_EQ(FeedAll(FromHex(GetParam().stream)), GetParam().expected);
}

// The last byte of each frame makes the XOR of the whole frame zero, e.g. AA^BB^07^00^00 = 16. The
// length is two bytes with the high byte first. 0x14 (20) is accepted, while 0x15 (21) and a high
// byte of 80 make the parser give up the frame and scan on for AA BB. In the CheckByteAa cases,
// AA^BB^DD^00^04^00^00^00^62 = AA, and that AA is spent as the check byte, so a single following
// BB is not a sync.
INSTANTIATE_TEST_SUITE_P(
    Protocol, ParserStreams,
    ::testing::Values(
        StreamCase{"DoneNoticeWithEmptyPayload", "AA BB 07 00 00 16", {"Done"}},
        StreamCase{"ReadyNotice", "AA BB 06 00 01 00 16", {"Ready"}},
        StreamCase{"JunkBeforeTheFirstSync", "00 13 BB FF AA BB 07 00 00 16", {"Done"}},
        StreamCase{"SecondAaStartsTheFrame", "AA AA BB 07 00 00 16", {"Done"}},
        StreamCase{"BreakingByteDropsTheBb", "AA 00 BB 07 00 00 16", {}},
        StreamCase{"Length21IsAbandonedAndAFrameInsideIsFound",
                   "AA BB 0F 00 15 AA BB 07 00 00 16",
                   {"Done"}},
        StreamCase{"NegativeLengthIsAbandoned", "AA BB 0F 80 00 AA BB 07 00 00 16", {"Done"}},
        StreamCase{"Length20IsTaken",
                   "AA BB 0F 00 14 88 01 02 0A 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
                   "8B",
                   {"Version:88 01 02 0A 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"}},
        // A check byte of AA ends its frame and does not start another.
        StreamCase{"CheckByteAaEndsItsFrame",
                   "AA BB DD 00 04 00 00 00 62 AA BB BB 07 00 00 16",
                   {"Temperature:00 00 00 62"}},
        StreamCase{"CheckByteAaThenAFrame",
                   "AA BB DD 00 04 00 00 00 62 AA AA BB 07 00 00 16",
                   {"Temperature:00 00 00 62", "Done"}},
        StreamCase{"WrongCheckByteThenAGoodFrame", "AA BB 07 00 00 17 AA BB 07 00 00 16", {"Done"}},
        StreamCase{"UnknownSubcodeAndCommandsCallNothing",
                   "AA BB 0F 00 01 02 1D AA BB 88 00 01 00 98 AA BB 01 00 01 00 11",
                   {}},
        StreamCase{"PhaseRepliesInOrder",
                   "AA BB 0F 00 01 01 1E AA BB 0F 00 01 22 3D AA BB 0F 00 01 03 1C "
                   "AA BB 0F 00 01 04 1B",
                   {"Phase:01", "Phase:22", "Phase:03", "Phase:04"}},
        StreamCase{"CalibrationAck", "AA BB 0F 00 01 CC D3", {"Calibration"}},
        StreamCase{"BlockAck", "AA BB 0F 00 04 05 01 00 03 1D", {"BlockAck:05 01 00 03"}},
        // Replies shorter than what their handler reads are ignored.
        StreamCase{"EmptyStatusReplyIgnored", "AA BB 0F 00 00 1E", {}},
        StreamCase{"ShortBlockAckIgnored", "AA BB 0F 00 03 05 01 00 19", {}},
        StreamCase{"ShortVersionIgnored", "AA BB 0F 00 03 88 01 02 96", {}},
        StreamCase{"ShortTemperatureIgnored", "AA BB DD 00 03 41 CC 00 42", {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Each pair of cut positions splits the frame into three Feed calls, some of them empty, so the
// parser's state must carry across calls without losing or repeating the frame.
TEST(FrameParser, AFrameCutAtEveryPositionIsDispatchedOnce) {
    const auto frame = StandardFrame(0xDD, {0x41, 0xCC, 0x00, 0x00});
    for (std::size_t cut = 0; cut <= frame.size(); ++cut) {
        for (std::size_t cut2 = cut; cut2 <= frame.size(); ++cut2) {
            RecordingHandlers handlers;
            FrameParser parser(handlers);
            parser.Feed(std::span(frame).first(cut));
            parser.Feed(std::span(frame).subspan(cut, cut2 - cut));
            parser.Feed(std::span(frame).subspan(cut2));
            EXPECT_EQ(handlers.calls(), Calls{"Temperature:41 CC 00 00"})
                << "cut at " << cut << " and " << cut2;
        }
    }
}

// The loop appends BlockAck frames until the buffer holds at least 300 bytes. Frame i carries the
// low byte of i last, so a dropped or reordered frame shows in the expected list.
TEST(FrameParser, EveryFrameOfALargeChunkIsDispatchedInOrder) {
    std::vector<std::uint8_t> chunk;
    Calls expected;
    for (int i = 0; chunk.size() < 300; ++i) {
        const auto b = static_cast<std::uint8_t>(i);
        const auto f = StandardFrame(0x0F, {0x05, 0x01, 0x00, b});
        chunk.insert(chunk.end(), f.begin(), f.end());
        expected.push_back("BlockAck:05 01 00 " + testing::Hex(std::span(&b, 1)));
    }
    ASSERT_GE(chunk.size(), 300u);
    EXPECT_EQ(FeedAll(chunk), expected);
}

// After head, the parser is inside a 20-byte payload with 2 bytes read. Without Resync, the 18
// bytes of rest up to 99 would complete that payload and 99 would be taken as its check byte,
// swallowing the Done frame inside.
TEST(FrameParser, ResyncInThePayloadScansTheRestForANewFrame) {
    RecordingHandlers handlers;
    FrameParser parser(handlers);
    // A 20-byte payload whose bytes carry a whole DoneNotice.
    const auto head = FromHex("AA BB DD 00 14 01 02");
    const auto rest = FromHex("AA BB 07 00 00 16 00 00 00 00 00 00 00 00 00 00 00 00 99");
    parser.Feed(head);
    EXPECT_EQ(parser.state(), ParserState::WaitPayload);
    parser.Resync();
    parser.Feed(rest);
    EXPECT_EQ(handlers.calls(), Calls{"Done"});
}

// The parser stops after the first length byte. Without Resync, 00 16 would complete that Done
// frame and a second Done would follow; after Resync they are junk before the sync.
TEST(FrameParser, ResyncWithoutFeedTakesEffectAtTheNextByte) {
    RecordingHandlers handlers;
    FrameParser parser(handlers);
    parser.Feed(FromHex("AA BB 07 00"));
    parser.Resync();
    parser.Feed(FromHex("00 16 AA BB 07 00 00 16"));
    EXPECT_EQ(handlers.calls(), Calls{"Done"});
}

// Resync from a second thread while Feed runs: clean under ThreadSanitizer, and the parser
// keeps working: a frame fed after both threads are done is found.
TEST(FrameParser, ResyncFromAnotherThreadWhileFeedRuns) {
    RecordingHandlers handlers;
    FrameParser parser(handlers);
    // Tells the resync thread to stop once the feeding loop has finished.
    std::atomic<bool> done{false};
    std::thread ui([&] {
        while (!done.load()) {
            parser.Resync();
            std::this_thread::yield();
        }
    });
    const auto good = StandardFrame(0x07, {});
    // Each Feed carries one whole Done frame, so a Resync can only land before, inside or after a
    // frame.
    for (int i = 0; i < 5000; ++i) parser.Feed(good);
    done = true;
    ui.join();
    // A resync may drop the frame it cuts, never make another of its pieces.
    const auto calls = handlers.calls();
    // Every recorded call must be Done: a cut frame may be lost, but its pieces must never be read
    // as another frame.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "Done"),
              static_cast<std::ptrdiff_t>(calls.size()));
    // With the other thread joined, one more whole frame must give exactly one more Done, showing
    // that no Resync left the parser stuck.
    parser.Feed(good);
    EXPECT_EQ(handlers.calls().size(), calls.size() + 1);
    EXPECT_EQ(handlers.calls().back(), "Done");
}

}  // namespace
}  // namespace tellwick

namespace tellwick {
namespace {

using testing::ShortFrame;
using testing::StandardFrame;

// Records only the handlers that name a fault on the line.
class LineFaultHandlers final : public testing::RecordingHandlers {
public:
    void HandleOwnFrame(std::uint8_t command) override {
        faults.push_back("Own:" + testing::Hex(std::span(&command, 1)));
    }
    // Records the subcode with the reply's length, e.g. Misfit:88/1 for a version reply carrying
    // only its subcode.
    void HandleMisfitReply(std::uint8_t subcode, std::size_t length) override {
        faults.push_back("Misfit:" + testing::Hex(std::span(&subcode, 1)) + "/" +
                         std::to_string(length));
    }
    void HandleOtherStatus(std::uint8_t subcode) override {
        faults.push_back("Other:" + testing::Hex(std::span(&subcode, 1)));
    }
    std::vector<std::string> faults;
};

// Concatenates frames in order, so a fault frame can be followed by a Done that must still be
// dispatched.
std::vector<std::uint8_t> Joined(std::initializer_list<std::vector<std::uint8_t>> parts) {
    std::vector<std::uint8_t> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

TEST(FrameParserLineFaults, NamesOwnFramesMisfitsAndOtherStatusWithoutChangingDispatch) {
    const std::vector<std::uint8_t> done = StandardFrame(0x07, {});
    // A version reply of subcode 0x88 plus 200 zero bytes, far past the 20-byte version reply the
    // stream table accepts.
    std::vector<std::uint8_t> long_version(201, 0);
    long_version[0] = 0x88;
    // A program block longer than any reply, to show it is named as the host's own frame and the
    // Done after it is still found.
    std::vector<std::uint8_t> block(2 + 128 + 2, 0x5A);
    const struct {
        const char* name;
        std::vector<std::uint8_t> stream;
        Calls faults;
        Calls dispatched;
    } cases[] = {
        {"the host's reset request", StandardFrame(0x01, {0x00}), {"Own:01"}, {}},
        {"the host's target selection", StandardFrame(0x22, {0x00}), {"Own:22"}, {}},
        {"the host's program header",
         StandardFrame(0x04, std::vector<std::uint8_t>(12, 1)),
         {"Own:04"},
         {}},
        {"the host's program block, longer than a reply",
         Joined({StandardFrame(0x05, block), done}),
         {"Own:05"},
         {"Done"}},
        {"the host's version request",
         Joined({ShortFrame(0x88, {0x00}), done}),
         {"Own:88"},
         {"Done"}},
        {"the host's calibration", ShortFrame(0xCC, {0x41, 0xCC, 0x00, 0x00}), {"Own:CC"}, {}},
        {"the host's calibration of 0", ShortFrame(0xCC, {0, 0, 0, 0}), {"Own:CC"}, {}},
        {"the host's temperature request", ShortFrame(0xDD, {0x1E}), {"Own:DD"}, {}},
        {"a version of no number", StandardFrame(0x0F, {0x88}), {"Misfit:88/1"}, {}},
        {"a version of one number", StandardFrame(0x0F, {0x88, 1}), {"Misfit:88/2"}, {}},
        {"a version of 200 numbers, then a frame",
         Joined({StandardFrame(0x0F, long_version), done}),
         {"Misfit:88/201"},
         {"Done"}},
        {"a short block acknowledgement", StandardFrame(0x0F, {0x05, 0}), {"Misfit:05/2"}, {}},
        {"an unknown sub-code", StandardFrame(0x0F, {0x02}), {"Other:02"}, {}},
        // An abandoned length followed by noise whose XOR does not come out: nothing named.
        {"a long frame that does not verify",
         FromHex("AA BB 0F 00 15 88 01 02 03 04 05 06 07 "
                 "08 09 0A 0B 0C 0D 0E 0F 10 11 12 13 14 00"),
         {},
         {}},
    };
    // Each case gets a fresh parser and handlers. Faults and dispatched calls are compared
    // separately, so a named fault must neither replace nor add a dispatch, and the parser must
    // end at WaitSync1.
    for (const auto& c : cases) {
        LineFaultHandlers handlers;
        FrameParser parser(handlers);
        parser.Feed(c.stream);
        EXPECT_EQ(handlers.faults, c.faults) << c.name;
        EXPECT_EQ(handlers.calls(), c.dispatched) << c.name;
        EXPECT_EQ(parser.state(), ParserState::WaitSync1) << c.name;
    }
}

}  // namespace
}  // namespace tellwick
