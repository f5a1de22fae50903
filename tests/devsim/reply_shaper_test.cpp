// The faults that the device puts on the line around its replies. Each shaped stream must
// still carry every reply exactly once to the host's parser, whatever the fault.
#include "devsim/reply_shaper.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "host_side.h"
#include "protocol/commands.h"
#include "protocol/frame_parser.h"

namespace tellwick::devsim {
namespace {

using namespace std::chrono_literals;
using testing::Bytes;

// One chunk the shaper emitted, with the device time it was stamped with.
struct Piece {
    Bytes bytes;
    DeviceTime at;
};

// Keeps every chunk in emission order, so tests can check both the individual pieces and their
// concatenation.
class RecordingSink final : public ChunkSink {
public:
    void Emit(std::span<const std::uint8_t> bytes, DeviceTime at) override {
        pieces.push_back({Bytes(bytes.begin(), bytes.end()), at});
    }
    Bytes All() const {
        Bytes all;
        for (const auto& p : pieces) all.insert(all.end(), p.bytes.begin(), p.bytes.end());
        return all;
    }
    std::vector<Piece> pieces;
};

// Every reply is sent at this one fixed, nonzero time, so split pieces can be measured against it.
const DeviceTime kAt = DeviceTime{} + 1h;

// The 44 replies include 40 status replies that differ only in their last byte, so a lost,
// repeated or reordered reply changes the parsed log.
std::vector<Bytes> SomeReplies() {
    std::vector<Bytes> replies;
    replies.push_back(testing::StandardFrame(command::kStatusReply, Bytes{0x01}));
    replies.push_back(testing::StandardFrame(command::kReadyNotice, Bytes{0x00}));
    for (std::uint8_t k = 0; k < 40; ++k) {
        replies.push_back(
            testing::StandardFrame(command::kStatusReply, Bytes{0x05, 0x00, 0x00, k}));
    }
    replies.push_back(testing::StandardFrame(command::kStatusReply, Bytes{0x88, 1, 2, 10}));
    replies.push_back(testing::StandardFrame(command::kDoneNotice, Bytes{0x00}));
    return replies;
}

// A fresh parser takes the whole stream in one Feed call, so nothing carries over between the two
// streams being compared.
std::vector<std::string> Parse(const Bytes& stream) {
    testing::ReplyLog log;
    FrameParser parser(log);
    parser.Feed(stream);
    return log.calls();
}

// A new shaper is made for each call, so its faults start again from the seed each time; the seed
// test below relies on this.
RecordingSink Shape(const DeviceOptions& options, const std::vector<Bytes>& replies) {
    RecordingSink sink;
    ReplyShaper shaper(options, sink);
    for (const auto& r : replies) shaper.SendReply(r, kAt);
    return sink;
}

struct FaultCase {
    const char* name;
    void (*set)(DeviceOptions&);
};

// A rate of 1 applies the fault to every reply; the last case mixes every fault at half rate.
const FaultCase kFaults[] = {
    {"None", [](DeviceOptions&) {}},
    {"Noise", [](DeviceOptions& o) { o.noise_rate = 1; }},
    {"BadCheck", [](DeviceOptions& o) { o.bad_check_rate = 1; }},
    {"Split", [](DeviceOptions& o) { o.split_replies = true; }},
    {"Junk", [](DeviceOptions& o) { o.junk_burst_rate = 1; }},
    {"AllAtHalfRate",
     [](DeviceOptions& o) {
         o.noise_rate = o.bad_check_rate = o.junk_burst_rate = 0.5;
         o.split_replies = true;
     }},
};

class ShapedStream : public ::testing::TestWithParam<FaultCase> {};

// Faults may add bytes, but the parse must equal that of the plain replies sent back to back: no
// reply may be lost, duplicated or altered.
TEST_P(ShapedStream, CarriesEveryReplyExactlyOnceToTheHostParser) {
    DeviceOptions options;
    GetParam().set(options);
    const auto replies = SomeReplies();
    const Bytes stream = Shape(options, replies).All();
    EXPECT_EQ(Parse(stream), Parse([&] {
                  Bytes clean;
                  for (const auto& r : replies) clean.insert(clean.end(), r.begin(), r.end());
                  return clean;
              }()));
}

// Each instance is named after its case, so a failure shows which fault broke delivery.
INSTANTIATE_TEST_SUITE_P(Faults, ShapedStream, ::testing::ValuesIn(kFaults),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ReplyShaper, NoiseIsAShortRunWithoutSyncBytesAheadOfTheReply) {
    DeviceOptions options;
    options.noise_rate = 1;
    const Bytes reply = testing::StandardFrame(command::kStatusReply, Bytes{0x01});
    const auto sink = Shape(options, {reply});
    // Exactly two chunks: the noise, then the untouched reply.
    ASSERT_EQ(sink.pieces.size(), 2u);
    EXPECT_GE(sink.pieces[0].bytes.size(), 1u);
    EXPECT_LE(sink.pieces[0].bytes.size(), ReplyShaper::kMaxNoise);
    EXPECT_EQ(std::ranges::count(sink.pieces[0].bytes, 0xAA), 0);
    EXPECT_EQ(sink.pieces[1].bytes, reply);
}

TEST(ReplyShaper, JunkBurstIsLongerThanOneHostReadAndHoldsNoSyncByte) {
    DeviceOptions options;
    options.junk_burst_rate = 1;
    for (std::uint8_t k = 0; k < 20; ++k) {
        const Bytes reply = testing::StandardFrame(command::kStatusReply, Bytes{0x05, 0, 0, k});
        const auto sink = Shape(options, {reply});
        ASSERT_EQ(sink.pieces.size(), 2u);
        // More than 1024 bytes, checked across 20 replies because the burst length varies.
        EXPECT_GT(sink.pieces[0].bytes.size(), 1'024u);
        EXPECT_LE(sink.pieces[0].bytes.size(), ReplyShaper::kMaxJunk);
        EXPECT_EQ(std::ranges::count(sink.pieces[0].bytes, 0xAA), 0);
        EXPECT_EQ(sink.pieces[1].bytes, reply);
    }
}

TEST(ReplyShaper, BadCheckCopyDiffersOnlyInItsCheckByteAndPrecedesTheRightOne) {
    DeviceOptions options;
    options.bad_check_rate = 1;
    const Bytes reply = testing::StandardFrame(command::kStatusReply, Bytes{0x05, 0, 0, 3});
    const auto sink = Shape(options, {reply});
    ASSERT_EQ(sink.pieces.size(), 2u);
    const Bytes& bad = sink.pieces[0].bytes;
    ASSERT_EQ(bad.size(), reply.size());
    // The bad copy matches the reply in every byte but the last.
    EXPECT_TRUE(std::equal(reply.begin(), reply.end() - 1, bad.begin()));
    EXPECT_NE(bad.back(), reply.back());
    // The bad check byte is never the sync byte, which the test also keeps out of noise and junk.
    EXPECT_NE(bad.back(), 0xAA);
    EXPECT_EQ(sink.pieces[1].bytes, reply);
}

TEST(ReplyShaper, SplitRepliesComeInTwoOrThreePiecesOneToFiveMillisecondsApart) {
    DeviceOptions options;
    options.split_replies = true;
    for (std::uint8_t k = 0; k < 20; ++k) {
        const Bytes reply = testing::StandardFrame(command::kStatusReply, Bytes{0x05, 0, 0, k});
        const auto sink = Shape(options, {reply});
        ASSERT_GE(sink.pieces.size(), 2u);
        ASSERT_LE(sink.pieces.size(), 3u);
        EXPECT_EQ(sink.All(), reply);
        // The first piece leaves at the reply's own time; each later piece follows its predecessor
        // by 1 to 5 ms.
        EXPECT_EQ(sink.pieces[0].at, kAt);
        for (std::size_t i = 1; i < sink.pieces.size(); ++i) {
            const auto gap = sink.pieces[i].at - sink.pieces[i - 1].at;
            EXPECT_GE(gap, 1ms);
            EXPECT_LE(gap, 5ms);
        }
    }
}

TEST(ReplyShaper, SilentDeviceSendsNothing) {
    DeviceOptions options;
    options.silent = true;
    // Nothing at all is emitted, not even noise or junk.
    EXPECT_TRUE(Shape(options, SomeReplies()).pieces.empty());
}

// The same seed must give the same shaped bytes, and changing the seed from 9 to 10 must change
// them.
TEST(ReplyShaper, FaultsRepeatForASeedAndChangeWithIt) {
    DeviceOptions options;
    options.noise_rate = options.bad_check_rate = options.junk_burst_rate = 0.3;
    options.split_replies = true;
    options.seed = 9;
    const Bytes first = Shape(options, SomeReplies()).All();
    EXPECT_EQ(Shape(options, SomeReplies()).All(), first);
    options.seed = 10;
    EXPECT_NE(Shape(options, SomeReplies()).All(), first);
}

}  // namespace
}  // namespace tellwick::devsim
