// Devices that lie about an update, and the honest one: the engine judges each, and the
// console tool's exit status agrees. Success only ever comes with the device holding the exact
// image; a failure never shows "Done" and names what happened.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>

#include "devsim/pty_device.h"
#include "reliability_host.h"
#include "support/child_process.h"
#include "support/temp_image_file.h"
#include "support/test_image.h"
#include "support/thread_probe.h"

namespace tellwick::testing {
namespace {

using namespace std::chrono_literals;

constexpr std::uint32_t kImageSize = 40 * 128;  // 40 blocks, numbered 0 to 39
// How long both the engine (in its clock's time: 1 s here) and the console tool wait for the
// DoneNotice.
constexpr auto kDoneNoticeWait = 10s;
constexpr const char* kDoneNoticeWaitText = "10";
// A device that lies after its last acceptance first leaves the host this long to believe the
// update over: a host that shows "Done" before the DoneNotice shows it then (the console
// tool's phase texts come every 500 ms). Well within the engine's wait for the DoneNotice.
constexpr auto kLieDelay = 700ms;

struct LyingCase {
    std::string name;
    std::function<void(devsim::DeviceOptions&)> lie;
    std::string failure;  // empty: the update succeeds
};

void PrintTo(const LyingCase& c, std::ostream* os) {
    *os << c.name;
}

// The engine's judgement, and what else it reported on the way.
class Judgement final : public EngineEventSink {
public:
    void OnEngineEvent(const EngineEvent& event) override {
        std::lock_guard lock(mutex_);
        if (const auto* end = std::get_if<UpdateEnded>(&event)) {
            if (!outcome_)
                outcome_ = end->outcome;
            ++judgements_;
        }
        if (std::holds_alternative<StrayAcceptance>(event))
            ++strays_;
        if (std::holds_alternative<BlockRepeated>(event))
            ++repeats_;
        if (const auto* late = std::get_if<ReplyOutOfTurn>(&event);
            late && late->command != command::kStatusReply)
            out_of_turn_.push_back(late->command);
    }
    std::vector<std::uint8_t> out_of_turn() const {
        std::lock_guard lock(mutex_);
        return out_of_turn_;
    }
    std::optional<UpdateOutcome> outcome() const {
        std::lock_guard lock(mutex_);
        return outcome_;
    }
    int judgements() const {
        std::lock_guard lock(mutex_);
        return judgements_;
    }
    int strays() const {
        std::lock_guard lock(mutex_);
        return strays_;
    }
    int repeats() const {
        std::lock_guard lock(mutex_);
        return repeats_;
    }

private:
    mutable std::mutex mutex_;
    std::optional<UpdateOutcome> outcome_;
    int judgements_ = 0;
    int strays_ = 0;
    int repeats_ = 0;
    std::vector<std::uint8_t> out_of_turn_;  // the notices that came out of turn
};

// The image of 40 blocks in a file, and the device that tells the case's lie.
class LyingDevice : public ::testing::TestWithParam<LyingCase> {
protected:
    static devsim::DeviceOptions Lie() {
        devsim::DeviceOptions options;
        GetParam().lie(options);
        return options;
    }
    const std::vector<std::uint8_t> image = TestImage(kImageSize);
    TempImageFile file{image};
    devsim::PtyDevice device{Lie()};
};

TEST_P(LyingDevice, EngineJudgesAndTheWindowShowsIt) {
    const LyingCase& c = GetParam();
    ReliabilityHost host(device.path(), 10);
    Judgement judgement;
    host.engine.SetEventSink(&judgement);
    host.engine.update().SetDoneNoticeTimeout(kDoneNoticeWait);
    ASSERT_TRUE(host.LoadOpenAndStart(file.path()));

    // The judgement comes first; the window hears of it after, ending with its box. The
    // update timer ticks meanwhile, as the window's does.
    ASSERT_TRUE(WaitUntil(
        host.bridge,
        [&] {
            host.engine.OnUpdateTimer();
            return judgement.outcome() && !host.engine.update().running() &&
                   !host.bridge.texts("ShowMessage").empty();
        },
        30s));
    const UpdateOutcome outcome = *judgement.outcome();
    EXPECT_EQ(UpdateFailureText(outcome), c.failure);
    const auto boxes = host.bridge.texts("ShowMessage");
    if (c.failure.empty()) {
        EXPECT_EQ(boxes, (std::vector<std::string>{"Done"}));
        const auto summary = device.WaitForUpdate(10s);
        ASSERT_TRUE(summary.has_value());
        EXPECT_TRUE(summary->image == image) << "success without the exact image";
    } else {
        EXPECT_EQ(boxes, (std::vector<std::string>{UpdateFailureReason(outcome)}));
        EXPECT_EQ(host.bridge.status_text(), c.failure);
        EXPECT_EQ(host.bridge.texts("ApplyControls").back(), "UpdateStopped");
        EXPECT_EQ(host.bridge.texts("SetPercentText").back(), "0%");
    }
    const auto statuses = host.bridge.texts("SetStatusText");
    if (!c.failure.empty()) {
        EXPECT_EQ(std::count(statuses.begin(), statuses.end(), "Done"), 0) << "\"Done\" shown";
    }
    // A second DoneNotice, or any late answer, is never judged again. The device answers in
    // order: once the answer to a version request asked now is handled, so is all it sent.
    host.engine.RequestVersion();
    ASSERT_TRUE(WaitUntil(
        host.bridge, [&] { return !host.bridge.texts("SetVersionText").empty(); }, 30s));
    EXPECT_EQ(judgement.judgements(), 1);
    EXPECT_EQ(judgement.strays(), c.name == "stray_acceptance_before_the_last_block" ? 1 : 0);
    EXPECT_EQ(judgement.repeats(), c.name == "lost_acceptance" ? 1 : 0);
    EXPECT_TRUE(host.engine.ClosePort());
    host.engine.SetEventSink(nullptr);
}

#ifdef TELLWICK_CLI_PATH
TEST_P(LyingDevice, CliExitStatusAgreesAndSuccessMeansTheExactImage) {
    const LyingCase& c = GetParam();

    const auto start = std::chrono::steady_clock::now();
    ChildProcess cli(
        TELLWICK_CLI_PATH, {"flash", "--port", device.path(), "--image", file.path()},
        WithEnv({std::string("TELLWICK_CLI_DONE_NOTICE_WAIT_S=") + kDoneNoticeWaitText}));
    const auto ended = cli.Wait(60s);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(ended.has_value()) << "still running after 60 s";
    const ChildResult& run = *ended;
    if (c.failure.empty()) {
        EXPECT_EQ(run.exit_code, 0) << run.err;
        const auto summary = device.WaitForUpdate(10s);
        ASSERT_TRUE(summary.has_value());
        EXPECT_TRUE(summary->image == image) << "exit 0 without the exact image";
    } else {
        EXPECT_EQ(run.exit_code, 1) << run.err;
        EXPECT_LT(elapsed, 20s) << "not within seconds";
        // The last line carries the engine's reason, word for word.
        std::string last = run.err;
        while (!last.empty() && last.back() == '\n') last.pop_back();
        last = last.substr(last.rfind('\n') + 1);
        EXPECT_NE(last.find(c.failure + " The firmware was not completely written; run the "
                                        "update again."),
                  std::string::npos)
            << last;
        // "Done" only ever from the device: no status line says it before a failure.
        EXPECT_EQ(run.err.find("\nDone\n"), std::string::npos) << run.err;
    }
}
#endif

const LyingCase kCases[] = {
    {"honest_device", [](devsim::DeviceOptions&) {}, ""},
    {"early_done", [](devsim::DeviceOptions& o) { o.done_after_blocks = 20; },
     "The device reported Done after 20 of 40 blocks."},
    {"done_during_erase", [](devsim::DeviceOptions& o) { o.done_during_erase = true; },
     "The device reported Done after 0 of 40 blocks."},
    {"done_twice", [](devsim::DeviceOptions& o) { o.done_twice = true; }, ""},
    {"stray_acceptance_before_the_last_block",
     [](devsim::DeviceOptions& o) { o.stray_accept_after = 38; }, ""},
    {"resend_of_the_last_block_after_its_acceptance",
     [](devsim::DeviceOptions& o) { o.resend_after_last = 39; }, ""},
    {"resend_past_the_end_during_the_transfer",
     [](devsim::DeviceOptions& o) {
         o.resend_to = devsim::DeviceOptions::ResendTo{65535, 5};
     },
     "The device asked for block 65535, but the image has 40 blocks (0 to 39)."},
    {"resend_past_the_end_after_the_transfer",
     [](devsim::DeviceOptions& o) { o.resend_after_last = 40; },
     "The device asked for block 40, but the image has 40 blocks (0 to 39)."},
    {"forward_jump",
     [](devsim::DeviceOptions& o) {
         o.resend_to = devsim::DeviceOptions::ResendTo{30, 5};
     },
     "The device reported Done after 15 of 40 blocks."},
    {"lost_acceptance", [](devsim::DeviceOptions& o) { o.drop_ack = 10; }, ""},
    {"every_block_accepted_no_done_notice", [](devsim::DeviceOptions& o) { o.no_done = true; },
     std::string("Every block was accepted (40 of 40), but the device never confirmed the "
                 "update: no DoneNotice within ") +
         kDoneNoticeWaitText + " s."},
    {"forward_jump_and_no_done_notice",
     [](devsim::DeviceOptions& o) {
         o.resend_to = devsim::DeviceOptions::ResendTo{30, 5};
         o.no_done = true;
     },
     std::string("Only 15 of 40 blocks were accepted, and the device never confirmed the "
                 "update: no DoneNotice within ") +
         kDoneNoticeWaitText + " s."},
    {"done_while_a_block_is_owed",
     [](devsim::DeviceOptions& o) {
         o.done_while_owed = 37;
         o.done_delay = kLieDelay;
     },
     "The device reported Done while it still asked for block 37 of 40."},
    {"late_erase_answer_after_the_ready_notice",
     [](devsim::DeviceOptions& o) { o.late_erase_answer = true; }, ""},
    {"go_back_after_the_last_acceptance_then_done",
     [](devsim::DeviceOptions& o) {
         o.back_then_done = 36;
         o.done_delay = kLieDelay;
     },
     "The device reported Done while it still asked for block 37 of 40."},
};

// A ReadyNotice that comes after Stop belongs to an update that is over: the tool writes
// nothing more to the device, and names the notice as out of its turn.
TEST(LyingDeviceAfterStop, ReadyNoticeAfterStopSendsNothing) {
    devsim::DeviceOptions options;
    options.erase_time = 1500ms;  // the erase outlasts the Stop
    options.keep_host_frames = true;
    devsim::PtyDevice device(options);
    const TempImageFile file(TestImage(kImageSize));
    ReliabilityHost host(device.path(), 10);
    Judgement judgement;
    host.engine.SetEventSink(&judgement);
    ASSERT_TRUE(host.LoadOpenAndStart(file.path()));
    ASSERT_TRUE(WaitUntil(
        host.bridge, [&] { return host.engine.update().phase() == UpdatePhase::EraseDone; }, 10s));
    host.engine.StopUpdate();
    const std::size_t sent = device.HostFrames().size();

    // Until the host has heard the notice, or has answered it after all.
    const auto answered = [&] {
        for (const auto& frame : device.HostFrames()) {
            if (frame.size() > 2 && frame[2] == command::kEraseDoneAck)
                return true;
        }
        return false;
    };
    ASSERT_TRUE(WaitUntil(
        host.bridge, [&] { return !judgement.out_of_turn().empty() || answered(); }, 10s));
    EXPECT_EQ(judgement.out_of_turn(), std::vector<std::uint8_t>{command::kReadyNotice});
    EXPECT_FALSE(answered()) << "EraseDoneAck written after Stop";
    // Any frame that reached the device after the Stop was on its way before it.
    const auto frames = device.HostFrames();
    for (std::size_t i = sent; i < frames.size(); ++i)
        EXPECT_EQ(frames[i][2], command::kEraseRequest) << "frame " << i;
    EXPECT_EQ(host.engine.update().phase(), UpdatePhase::EraseDone);
    EXPECT_TRUE(host.engine.ClosePort());
    host.engine.SetEventSink(nullptr);
}

INSTANTIATE_TEST_SUITE_P(Cases, LyingDevice, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace tellwick::testing
