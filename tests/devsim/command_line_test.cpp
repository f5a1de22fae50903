#include "devsim/command_line.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tellwick::devsim {
namespace {

using namespace std::chrono_literals;

std::optional<CommandLine> Parse(std::vector<std::string> args, std::string* error = nullptr) {
    std::string e;
    auto cl = ParseCommandLine(args, e);
    if (error)
        *error = e;
    return cl;
}

TEST(CommandLine, TakesEveryOption) {
    const auto cl = Parse({"--link",
                           "/tmp/x",
                           "--updates",
                           "3",
                           "--image-out",
                           "img.bin",
                           "--summary",
                           "s.jsonl",
                           "--version-answer",
                           "4.0.255",
                           "--temperature",
                           "-12.5",
                           "--erase-ms",
                           "200",
                           "--reply-delay-ms",
                           "3",
                           "--done-delay-ms",
                           "9",
                           "--baud",
                           "--seed",
                           "42",
                           "--silent",
                           "--resend-same",
                           "0.1",
                           "--resend-back",
                           "0.2",
                           "--noise",
                           "0.3",
                           "--bad-check",
                           "0.4",
                           "--split",
                           "--junk",
                           "0.5",
                           "--drop-after-block",
                           "7",
                           "--hold-after-block",
                           "9",
                           "--resend-to",
                           "65534@40",
                           "--done-after",
                           "64",
                           "--echo",
                           "--version-bytes",
                           "200",
                           "--calibration-ack",
                           "0x22"});
    ASSERT_TRUE(cl);
    const DeviceOptions& d = cl->device;
    EXPECT_EQ(d.link_path, "/tmp/x");
    EXPECT_EQ(cl->updates, 3);
    EXPECT_EQ(cl->image_out, "img.bin");
    EXPECT_EQ(cl->summary_file, "s.jsonl");
    EXPECT_EQ(d.version, (std::array<std::uint8_t, 3>{4, 0, 255}));
    EXPECT_FLOAT_EQ(d.temperature, -12.5f);
    EXPECT_EQ(d.erase_time, 200ms);
    EXPECT_EQ(d.reply_delay, 3ms);
    EXPECT_EQ(d.done_delay, 9ms);
    EXPECT_TRUE(d.emulate_baud);
    EXPECT_EQ(d.baud_rate, 115'200u);
    EXPECT_EQ(d.seed, 42u);
    EXPECT_TRUE(d.silent);
    EXPECT_DOUBLE_EQ(d.resend_same_rate, 0.1);
    EXPECT_DOUBLE_EQ(d.resend_back_rate, 0.2);
    EXPECT_DOUBLE_EQ(d.noise_rate, 0.3);
    EXPECT_DOUBLE_EQ(d.bad_check_rate, 0.4);
    EXPECT_TRUE(d.split_replies);
    EXPECT_DOUBLE_EQ(d.junk_burst_rate, 0.5);
    EXPECT_EQ(d.drop_line_after_block, 7);
    EXPECT_EQ(d.hold_line_after_block, 9);
    ASSERT_TRUE(d.resend_to);
    EXPECT_EQ(d.resend_to->block, 65534);
    EXPECT_EQ(d.resend_to->after, 40);
    EXPECT_EQ(d.done_after_blocks, 64);
    EXPECT_TRUE(d.echo);
    EXPECT_EQ(d.version_numbers, 200);
    EXPECT_EQ(d.calibration_ack, 0x22);
    EXPECT_FALSE(d.keep_host_frames);  // a long run keeps summaries only
}

TEST(CommandLine, TemperatureTakesTheValuesThatAreNoNumber) {
    for (const char* text : {"nan", "inf", "-inf"}) {
        const auto cl = Parse({"--temperature", text});
        ASSERT_TRUE(cl) << text;
        EXPECT_FALSE(std::isfinite(cl->device.temperature)) << text;
    }
    EXPECT_TRUE(std::isnan(Parse({"--temperature", "nan"})->device.temperature));
    EXPECT_LT(Parse({"--temperature", "-inf"})->device.temperature, 0);
}

TEST(CommandLine, BaudTakesAnOptionalRateAndEqualsSignsWork) {
    auto cl = Parse({"--baud", "9600", "--seed=3"});
    ASSERT_TRUE(cl);
    EXPECT_EQ(cl->device.baud_rate, 9600u);
    EXPECT_EQ(cl->device.seed, 3u);
    cl = Parse({"--calibration-ack=204"});
    ASSERT_TRUE(cl);
    EXPECT_EQ(cl->device.calibration_ack, 0xCC);
    cl = Parse({"--baud", "--silent"});
    ASSERT_TRUE(cl);
    EXPECT_EQ(cl->device.baud_rate, 115'200u);
    EXPECT_TRUE(cl->device.silent);
}

TEST(CommandLine, MistakesAreRefusedWithTheReason) {
    const struct {
        std::vector<std::string> args;
        const char* reason;
    } cases[] = {
        {{"--bogus"}, "unknown option '--bogus'"},
        {{"--updates"}, "--updates needs a value"},
        {{"--updates", "0"}, "--updates: '0' is not a whole number from 1"},
        {{"--version-answer", "1.2"}, "--version-answer: '1.2' is not X.Y.Z"},
        {{"--version-answer", "1.2.256"}, "is not X.Y.Z"},
        {{"--noise", "1.5"}, "--noise: '1.5' is not a share from 0 to 1"},
        {{"--erase-ms", "-1"}, "--erase-ms: '-1' is not a whole number"},
        {{"--temperature", "warm"}, "--temperature: 'warm' is not a number"},
        {{"--temperature", "1e39"}, "--temperature: '1e39' is not a number"},
        {{"--resend-to", "3"}, "--resend-to: '3' is not BLOCK@AFTER"},
        {{"--resend-to", "65536@1"}, "is not BLOCK@AFTER"},
        {{"--done-after", "0"}, "--done-after: '0' is not a whole number from 1"},
        {{"--version-bytes", "256"}, "--version-bytes: '256' is not a whole number from 0"},
        {{"--calibration-ack", "0x100"}, "--calibration-ack: '0x100' is not a code from 0"},
        {{"--calibration-ack", "0x"}, "is not a code"},
        {{"--calibration-ack", "-1"}, "is not a code"},
        {{"--boards", "3"}, "--boards needs --link"},
        {{"--link", "/tmp/s", "--boards", "0"}, "--boards: '0' is not a whole number from 1"},
        {{"--board", "1"}, "--board: '1' is not I:OPTIONS"},
        {{"--board", "x:--silent"}, "--board: 'x:--silent' is not I:OPTIONS"},
        {{"--board", "2:--done-after 0"}, "--board 2:--done-after 0: --done-after: '0' is not"},
        {{"--board", "2:--bogus"}, "--board 2:--bogus: unknown option '--bogus'"},
        {{"--leave", "soon"}, "--leave: 'soon' is neither unlink nor silent"},
        {{"--mute-after-block", "65536"}, "--mute-after-block: '65536' is not a whole number"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(Parse(c.args, &error)) << c.reason;
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
}

TEST(CommandLine, ASequenceOfBoardsTakesItsTimesAndEachBoardItsOwnOptions) {
    const auto cl =
        Parse({"--link", "/tmp/s", "--boards", "5", "--stay-ms", "700", "--gap-ms", "80",
               "--board-ms", "9000", "--leave", "silent", "--noise", "0.1", "--board",
               "1:--done-after 5", "--board", "3:--mute-after-block 7  --split"});
    ASSERT_TRUE(cl);
    EXPECT_EQ(cl->boards, 5);
    EXPECT_EQ(cl->board_stay, 700ms);
    EXPECT_EQ(cl->board_gap, 80ms);
    EXPECT_EQ(cl->board_most, 9000ms);
    EXPECT_EQ(cl->leave, CommandLine::Leave::Silent);

    // Every board has the options of all; boards 1 and 3 their own besides.
    const struct {
        int board;
        int done_after;
        int mute_after;
        bool split;
    } boards[] = {{0, -1, -1, false},
                  {1, 5, -1, false},
                  {2, -1, -1, false},
                  {3, -1, 7, true},
                  {4, -1, -1, false}};
    for (const auto& b : boards) {
        const DeviceOptions d = BoardOptions(*cl, b.board);
        EXPECT_EQ(d.done_after_blocks, b.done_after) << b.board;
        EXPECT_EQ(d.mute_after_block, b.mute_after) << b.board;
        EXPECT_EQ(d.split_replies, b.split) << b.board;
        EXPECT_DOUBLE_EQ(d.noise_rate, 0.1) << b.board;
        EXPECT_EQ(d.link_path, "/tmp/s") << b.board;
    }
}

TEST(CommandLine, ASequenceDefaultsToBoardsThatLeaveWithTheirOwnAdapter) {
    const auto cl = Parse({"--link", "/tmp/s", "--boards", "2"});
    ASSERT_TRUE(cl);
    EXPECT_EQ(cl->board_stay, 3000ms);
    EXPECT_EQ(cl->board_gap, 500ms);
    EXPECT_EQ(cl->board_most, 60000ms);
    EXPECT_EQ(cl->leave, CommandLine::Leave::Unlink);
    EXPECT_EQ(Parse({})->boards, 0);
}

TEST(CommandLine, EachBoardOfEachSocketThrowsDiceOfItsOwn) {
    const struct {
        std::uint32_t seed;
        int socket;
        int board;
        std::uint32_t expected;
    } cases[] = {{1, -1, 0, 1}, {1, -1, 4, 5}, {1, 0, 4, 5}, {1, 2, 0, 2001}, {7, 3, 19, 3026}};
    for (const auto& c : cases)
        EXPECT_EQ(BoardSeed(c.seed, c.socket, c.board), c.expected) << c.socket << "." << c.board;
}

}  // namespace
}  // namespace tellwick::devsim
