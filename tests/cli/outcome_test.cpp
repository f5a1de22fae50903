// How the console tool judges an outcome from the engine's events, how long it waits, and
// the record it prints with --json.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "command_record.h"
#include "outcome_log.h"
#include "protocol/commands.h"
#include "time_limits.h"

namespace tellwick::cli {
namespace {

OutcomeFacts Feed(std::initializer_list<std::vector<EngineEvent>> parts) {
    int wakes = 0;
    OutcomeLog log([&](const EngineEvent&, bool) { ++wakes; });
    std::size_t events = 0;
    for (const auto& part : parts) {
        for (const auto& e : part) {
            log.OnEngineEvent(e);
            ++events;
        }
    }
    EXPECT_EQ(wakes, static_cast<int>(events)) << "every event wakes the deciding thread";
    return log.facts();
}

// The device answers every target request of Connecting, tens of times an update: only the
// first answer of each kind is news that may decide a wait.
TEST(OutcomeLog, OnlyTheFirstAnswerOfEachKindIsNews) {
    std::vector<bool> news;
    OutcomeLog log([&](const EngineEvent&, bool n) { news.push_back(n); });
    for (const EngineEvent& e : std::vector<EngineEvent>{
             PhaseAnswered{subcode::kReset}, PhaseAnswered{subcode::kReset},
             PhaseAnswered{subcode::kSelectTarget}, PhaseAnswered{subcode::kSelectTarget},
             PhaseAnswered{subcode::kSelectTarget}, PhaseAnswered{subcode::kErase},
             ReplyOutOfTurn{command::kStatusReply, subcode::kSelectTarget, 1, true},
             UpdateEnded{UpdateOutcome{}}}) {
        log.OnEngineEvent(e);
    }
    EXPECT_EQ(news, (std::vector<bool>{true, false, true, false, false, false, false, true}));
    EXPECT_TRUE(log.facts().reset_answered);
    EXPECT_TRUE(log.facts().target_answered);
}

// The engine judges; the log keeps its first judgement and the counts that the record shows.
TEST(OutcomeLog, KeepsTheEnginesFirstJudgement) {
    const UpdateOutcome early{UpdateFailure::DoneEarly, 20, 40, 0};
    const OutcomeFacts f =
        Feed({{TransferStarted{5120, 40}, BlockAccepted{0, 1}, BlockAccepted{1, 2},
               StrayAcceptance{1}, StrayAcceptance{2}, BlockRepeated{2, 1}, UpdateEnded{early},
               UpdateEnded{UpdateOutcome{}}}});
    ASSERT_TRUE(f.update_end);
    EXPECT_EQ(f.update_end->failure, UpdateFailure::DoneEarly);
    EXPECT_EQ(f.blocks_accepted, 2u);
    EXPECT_EQ(f.stray_acceptances, 2u);
    EXPECT_EQ(f.repeats, 1u);
}

TEST(OutcomeLog, GathersResendsTheEndAndTheAnswers) {
    const OutcomeFacts f =
        Feed({{TransferStarted{1000, 8}, BlockAccepted{0, 1}, ResendRequested{65534},
               TransferEnded{TransferEnd::ResendOutOfRange, 65534, 8}, VersionReceived{{1, 2, 10}},
               TemperatureReceived{NAN}, CalibrationAcknowledged{}, PortLost{false}}});
    EXPECT_EQ(f.resends, 1u);
    EXPECT_EQ(f.blocks_accepted, 1u);
    ASSERT_TRUE(f.transfer_end);
    EXPECT_EQ(f.transfer_end->how, TransferEnd::ResendOutOfRange);
    EXPECT_EQ(f.transfer_end->block, 65534);
    EXPECT_EQ(f.version, (std::array<std::uint8_t, 3>{1, 2, 10}));
    ASSERT_TRUE(f.temperature);
    EXPECT_TRUE(std::isnan(*f.temperature));
    EXPECT_TRUE(f.calibration_acknowledged);
    ASSERT_TRUE(f.port_lost);
    EXPECT_FALSE(f.port_lost->closed);
    EXPECT_FALSE(f.update_end);
}

TEST(TimeLimits, TimeoutTexts) {
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        const char* text;
        std::optional<double> seconds;
    } cases[] = {
        {"3", 3.0},
        {"0.5", 0.5},
        {"0", 0.0},
        {"inf", inf},
        {"1e400", inf},
        {"9.3e9", 9.3e9},
        {"nan", std::nullopt},
        {"NaN", std::nullopt},
        {"-1", std::nullopt},
        {"-0.5", std::nullopt},
        {"soon", std::nullopt},
        {"", std::nullopt},
        {"3s", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(ParseTimeoutText(c.text), c.seconds) << c.text;
}

TEST(TimeLimits, DeadlinesWithoutOverflow) {
    const auto now = std::chrono::steady_clock::now();
    EXPECT_FALSE(DeadlineAfter(now, 0));
    EXPECT_FALSE(DeadlineAfter(now, std::numeric_limits<double>::infinity()));
    EXPECT_FALSE(DeadlineAfter(now, 1e300));
    EXPECT_FALSE(DeadlineAfter(now, 9.3e9)) << "too large to count in nanoseconds";
    const auto in_a_second = DeadlineAfter(now, 1.0);
    ASSERT_TRUE(in_a_second);
    EXPECT_EQ(*in_a_second - now, std::chrono::seconds(1));
    const auto in_a_year = DeadlineAfter(now, 365 * 86400.0);
    ASSERT_TRUE(in_a_year);
    EXPECT_GT(*in_a_year, now);
}

TEST(TimeLimits, DefaultFlashDeadlineGrowsWithTheImageAndIsGenerous) {
    // At 115200 baud a full block and its answer take some 33 ms on the line and in pauses.
    const double protocol_per_block = 0.033;
    for (const std::uint32_t size : {1u, 128u, 8192u, 65536u, kImageCapacity}) {
        const double blocks = std::ceil(size / 128.0);
        EXPECT_GE(DefaultFlashSeconds(size), 3 * protocol_per_block * blocks + 2.1) << size;
    }
    EXPECT_LT(DefaultFlashSeconds(1), DefaultFlashSeconds(kImageCapacity));
    EXPECT_NE(DefaultFlashRule().find("per 128-byte block"), std::string::npos);
}

// The lead-in's 30 s, 0.16 s a block, and the 30 s that a device has for its DoneNotice
// after the last block: even a one-block image leaves the device all of that wait.
TEST(TimeLimits, DefaultFlashDeadlineCoversTheLeadInTheTransferAndTheWholeDoneNoticeWait) {
    const struct {
        std::uint32_t size;
        double seconds;
    } cases[] = {
        {1, 60.16},    {128, 60.16},    {129, 60.32},
        {1024, 61.28}, {65536, 141.92}, {kImageCapacity, 2948.48},
    };
    for (const auto& c : cases) EXPECT_NEAR(DefaultFlashSeconds(c.size), c.seconds, 1e-9) << c.size;
    EXPECT_NE(DefaultFlashRule().find("60 s + 0.16 s per 128-byte block"), std::string::npos)
        << DefaultFlashRule();
}

TEST(CommandRecord, FlashRecordAsOneLineOfJson) {
    CommandRecord r;
    r.command = "flash";
    r.port = "/dev/ttyUSB0";
    r.success = false;
    r.reason = "device violation: the device reported \"Done\" after 40 of 64 blocks";
    r.flash = FlashFacts{"main", "C:\\fw\\a.bin", 8192, 0x1234, 64, 40, 1, 3, 5.5};
    r.version = "1.2.10";
    EXPECT_EQ(
        r.ToJson(),
        R"j({"port":"/dev/ttyUSB0","command":"flash","result":"failure",)j"
        R"j("reason":"device violation: the device reported \"Done\" after 40 of 64 blocks",)j"
        R"j("target":"main","image":"C:\\fw\\a.bin","size":8192,"crc16":4660,"blocks":64,)j"
        R"j("blocks_accepted":40,"resends":1,"stray_acceptances":3,"seconds":5.500,"version":"1.2.10"})j");
}

TEST(CommandRecord, ServiceAndPortsRecords) {
    CommandRecord t;
    t.command = "temperature";
    t.port = "/dev/pts/3";
    t.success = false;
    t.reason = "the device reported no valid temperature (it sent nan)";
    t.temperature = NAN;
    EXPECT_EQ(t.ToJson(), R"j({"port":"/dev/pts/3","command":"temperature","result":"failure",)j"
                          R"j("reason":"the device reported no valid temperature (it sent nan)",)j"
                          R"j("temperature":null})j");
    t.success = true;
    t.reason.clear();
    t.temperature = 36.55f;
    EXPECT_EQ(t.ToJson(), R"j({"port":"/dev/pts/3","command":"temperature","result":"success",)j"
                          R"j("reason":"","temperature":36.5499992})j");

    CommandRecord p;
    p.command = "ports";
    p.success = true;
    p.ports = std::vector<PortEntry>{{"/dev/ttyS0", "16550A\ttab"}};
    EXPECT_EQ(p.ToJson(), R"j({"command":"ports","result":"success","reason":"",)j"
                          R"j("ports":[{"path":"/dev/ttyS0","description":"16550A\u0009tab"}]})j");
}

}  // namespace
}  // namespace tellwick::cli
