// Whole updates through the real serial link against the simulated device on a
// pseudo-terminal, with the recording bridge in place of the window.
#include <gtest/gtest.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <memory>
#include <mutex>

#include "core/transmitter.h"
#include "devsim/pty_device.h"
#include "engine/tellwick_engine.h"
#include "protocol/commands.h"
#include "protocol/frame.h"
#include "serial/posix/serial_link_posix.h"
#include "support/fake_output_queue.h"
#include "support/frames.h"
#include "support/hex.h"
#include "support/percent_texts.h"
#include "support/recording_bridge.h"
#include "support/temp_image_file.h"
#include "support/test_image.h"
#include "support/wait_for.h"

namespace tellwick::testing {
namespace {

using namespace std::chrono_literals;
using Frames = std::vector<std::vector<std::uint8_t>>;

Frames OfCommand(const Frames& frames, std::uint8_t command) {
    Frames out;
    for (const auto& f : frames) {
        if (f.size() > 2 && f[2] == command)
            out.push_back(f);
    }
    return out;
}

std::vector<int> BlockNumbers(const Frames& frames) {
    std::vector<int> out;
    for (const auto& f : OfCommand(frames, command::kProgramBlock)) out.push_back(f[5] << 8 | f[6]);
    return out;
}

// Every frame the host hands to the line, recorded on the writing thread before Transmit
// returns, so that "nothing after Stop" does not depend on when the device reads.
class SentFrames final : public LineObserver {
public:
    void OnSent(std::span<const std::uint8_t> frame) override {
        std::lock_guard lock(mutex_);
        frames_.emplace_back(frame.begin(), frame.end());
    }
    void OnReceived(std::span<const std::uint8_t>) override {}
    Frames frames() const {
        std::lock_guard lock(mutex_);
        return frames_;
    }

private:
    mutable std::mutex mutex_;
    Frames frames_;
};

// Tells when the sender is about to send a block again: the write that follows is the one a
// held line keeps.
class RepeatWatch final : public EngineEventSink {
public:
    void OnEngineEvent(const EngineEvent& event) override {
        if (!std::holds_alternative<BlockRepeated>(event))
            return;
        {
            std::lock_guard lock(mutex_);
            repeated_ = true;
        }
        changed_.notify_all();
    }
    bool WaitForRepeat(std::chrono::milliseconds timeout) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return repeated_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool repeated_ = false;
};

class PtyUpdate : public ::testing::Test {
protected:
    void Open(devsim::DeviceOptions options = {}) {
        device = std::make_unique<devsim::PtyDevice>(options);
        bridge.port_text = device->path();
        clock = std::make_unique<ScaledClock>(speedup);
        engine = std::make_unique<TellwickEngine>(bridge, *clock);
        // The device keeps real time: two seconds of real time for a block's answer, whatever
        // the speed-up, so that a loaded machine never makes the engine repeat a block that
        // the device has answered (which the device rightly calls out of order).
        engine->update().SetBlockAnswerTimeout(std::chrono::duration_cast<Clock::Duration>(
            std::chrono::duration<double>(2.0 * speedup)));
        engine->link().SetObserver(&sent);
        engine->OpenPort();
        ASSERT_TRUE(engine->link().IsOpen());
    }
    void OpenSilent() {
        devsim::DeviceOptions options;
        options.silent = true;
        Open(options);
    }
    void Load(const std::vector<std::uint8_t>& image) {
        const TempImageFile file(image);
        ASSERT_TRUE(engine->loader().LoadFromPath(file.path()));
        ASSERT_EQ(engine->image().size(), image.size());
    }
    UpdateEngine& update() { return engine->update(); }
    bool WaitForPhase(UpdatePhase p, std::chrono::milliseconds timeout = 10s) {
        return WaitFor([&] { return update().phase() == p; }, timeout);
    }
    bool WaitUntilSenderEnds() {
        return WaitFor([&] { return !update().sender_running(); }, 10s);
    }
    // Waits until the device has received a frame of `command` after the first `from`.
    bool WaitForFrame(std::uint8_t command, std::size_t from = 0) {
        return WaitFor(
            [&] {
                const auto frames = device->HostFrames();
                for (std::size_t i = from; i < frames.size(); ++i) {
                    if (frames[i][2] == command)
                        return true;
                }
                return false;
            },
            10s);
    }
    // Plays the device's side up to `target` by hand (the device itself stays silent).
    void WalkTo(UpdatePhase target) {
        const std::vector<std::pair<std::uint8_t, std::vector<std::uint8_t>>> road{
            {command::kResetRequest, StatusReply(subcode::kReset)},
            {command::kSelectTarget, StatusReply(subcode::kSelectTarget)},
            {command::kEraseRequest, StatusReply(subcode::kErase)},
            {0, StandardFrame(command::kReadyNotice, {0x00})},
            {command::kProgramHeader, StatusReply(subcode::kProgramHeader)}};
        const UpdatePhase after[] = {UpdatePhase::Connecting, UpdatePhase::Erase,
                                     UpdatePhase::EraseDone, UpdatePhase::StartProgram,
                                     UpdatePhase::Programming};
        for (std::size_t i = 0; i < road.size() && update().phase() != target; ++i) {
            if (road[i].first != 0) {
                ASSERT_TRUE(WaitForFrame(road[i].first));
            }
            device->SendRaw(road[i].second);
            ASSERT_TRUE(WaitForPhase(after[i])) << "step " << i;
        }
    }
    // True when the host wrote no frame after its first `before`, judged once the sender (the
    // only thread that writes an update's frames) has ended, after which none can come; names
    // any it wrote.
    bool NothingSentAfter(std::size_t before) {
        if (!WaitUntilSenderEnds()) {
            ADD_FAILURE() << "the sender still runs";
            return false;
        }
        const auto after = sent.frames();
        for (std::size_t i = before; i < after.size(); ++i) {
            ADD_FAILURE() << "sent: " << Hex(after[i]);
        }
        return after.size() == before;
    }
    // How many frames the device has received, once it has every frame the host wrote: a
    // frame written just before a Stop may still be on its way when the Stop returns.
    std::size_t FramesOnceTheDeviceHasAllSent() {
        const std::size_t written = sent.frames().size();
        EXPECT_TRUE(WaitFor([&] { return device->HostFrames().size() >= written; }, 10s))
            << "the device received " << device->HostFrames().size() << " of " << written;
        return device->HostFrames().size();
    }

    RecordingBridge bridge;
    SentFrames sent;
    double speedup = 20;  // the engine's clock; the device keeps real time
    std::unique_ptr<ScaledClock> clock;
    std::unique_ptr<devsim::PtyDevice> device;
    std::unique_ptr<TellwickEngine> engine;  // ends before the device
};

struct RoadCase {
    std::uint32_t size;
    int target_index;
    std::uint8_t target_byte;
};

class WholeRoad : public PtyUpdate, public ::testing::WithParamInterface<RoadCase> {};

TEST_P(WholeRoad, ImageArrivesExactlyWithEachRequestsBytes) {
    const RoadCase c = GetParam();
    Open();
    const auto image = TestImage(c.size);
    Load(image);
    bridge.target_index = c.target_index;
    update().StartUpdate();
    const auto summary = device->WaitForUpdate(60s);
    ASSERT_TRUE(summary.has_value());
    ASSERT_TRUE(bridge.WaitFor([](const BridgeCall& b) { return b.text == "0%"; }, 10s));

    EXPECT_EQ(summary->image, image);
    EXPECT_EQ(summary->target, c.target_byte);
    EXPECT_EQ(summary->violations, 0u) << ::testing::PrintToString(device->violation_texts());
    const Frames frames = device->HostFrames();
    const std::uint8_t select[] = {c.target_byte};
    std::vector<std::uint8_t> selectFrame(7);
    BuildStandardFrame(command::kSelectTarget, select, selectFrame);
    const std::uint8_t sizeBytes[] = {
        static_cast<std::uint8_t>(c.size >> 24), static_cast<std::uint8_t>(c.size >> 16),
        static_cast<std::uint8_t>(c.size >> 8), static_cast<std::uint8_t>(c.size)};
    std::vector<std::uint8_t> header(12);
    BuildStandardFrame(command::kProgramHeader, sizeBytes, header, true);
    const std::map<std::uint8_t, std::string> exact{
        {command::kResetRequest, "AA BB 01 00 01 00 11"},
        {command::kSelectTarget, Hex(selectFrame)},
        {command::kEraseRequest, "AA BB 03 00 01 00 13"},
        {command::kEraseDoneAck, "AA BB 0F 00 03 06 02 00 19"},
        {command::kProgramHeader, Hex(header)}};
    for (const auto& [command, bytes] : exact) {
        const auto sent = OfCommand(frames, command);
        EXPECT_FALSE(sent.empty()) << bytes;
        for (const auto& f : sent) EXPECT_EQ(Hex(f), bytes);
    }
    EXPECT_EQ(OfCommand(frames, command::kEraseDoneAck).size(), 1u);
    const std::size_t count = (c.size + 127) / 128;
    std::vector<int> expected(count);
    for (std::size_t k = 0; k < count; ++k) expected[k] = static_cast<int>(k);
    EXPECT_EQ(BlockNumbers(frames), expected);
    EXPECT_EQ(bridge.texts("ShowMessage"), std::vector<std::string>{"Done"});
    EXPECT_FALSE(update().running());
}

INSTANTIATE_TEST_SUITE_P(SizesAndTargets, WholeRoad,
                         ::testing::Values(RoadCase{1, 0, 0x00}, RoadCase{128, 1, 0x01},
                                           RoadCase{129, 2, 0x02}, RoadCase{200, -1, 0x02},
                                           RoadCase{65'536, 0, 0x00}));

TEST_F(PtyUpdate, ProgressIsShownForEveryByteOfSmallAndEveryHundredOfLargeImages) {
    Open();
    for (const std::uint32_t size : {100u, 10'000u}) {
        Load(TestImage(size));
        bridge.Clear();
        update().StartUpdate();
        ASSERT_TRUE(device->WaitForUpdate(60s).has_value());
        ASSERT_TRUE(bridge.WaitFor([](const BridgeCall& b) { return b.text == "0%"; }, 10s));
        auto expected = PercentTexts(1, 100);
        expected.insert(expected.end(), {"100%", "0%"});  // the DoneNotice's
        EXPECT_EQ(bridge.texts("SetPercentText"), expected) << size;
    }
}

TEST_F(PtyUpdate, ResendsOfTheSameAndOfEarlierBlocks) {
    devsim::DeviceOptions options;
    options.resend_same_rate = 0.2;
    options.resend_back_rate = 0.1;
    options.seed = 7;
    Open(options);
    const auto image = TestImage(128 * 40 + 5);
    Load(image);
    update().StartUpdate();
    const auto summary = device->WaitForUpdate(60s);
    ASSERT_TRUE(summary.has_value());
    ASSERT_TRUE(bridge.WaitFor([](const BridgeCall& b) { return b.text == "0%"; }, 10s));
    ASSERT_GT(summary->resends, 2u);
    EXPECT_EQ(summary->image, image);
    EXPECT_EQ(summary->violations, 0u) << ::testing::PrintToString(device->violation_texts());

    // After a block the next is the block after it, the same one, or an earlier one; the
    // percentage never goes down and stops at 100%.
    const auto blocks = BlockNumbers(device->HostFrames());
    bool same = false, back = false;
    for (std::size_t i = 1; i < blocks.size(); ++i) {
        EXPECT_LE(blocks[i], blocks[i - 1] + 1) << i;
        same |= blocks[i] == blocks[i - 1];
        back |= blocks[i] < blocks[i - 1];
    }
    EXPECT_TRUE(same);
    EXPECT_TRUE(back);
    auto texts = bridge.texts("SetPercentText");
    ASSERT_GE(texts.size(), 3u);
    texts.resize(texts.size() - 2);  // the DoneNotice's "100%" and "0%"
    for (std::size_t i = 1; i < texts.size(); ++i) {
        EXPECT_GT(std::stoi(texts[i]), std::stoi(texts[i - 1])) << i;
    }
    EXPECT_EQ(texts.back(), "100%");
}

TEST_F(PtyUpdate, ResendNaming65535FailsTheUpdateAtOnce) {
    OpenSilent();
    Load(TestImage(1000));
    update().StartUpdate();
    WalkTo(UpdatePhase::Programming);
    ASSERT_TRUE(WaitForFrame(command::kProgramBlock));
    device->SendRaw(StandardFrame(command::kStatusReply, {subcode::kBlockAck, 0x01, 0xFF, 0xFF}));
    ASSERT_TRUE(bridge.WaitFor([](const BridgeCall& b) { return b.op == "ShowMessage"; }, 10s));
    EXPECT_TRUE(NothingSentAfter(sent.frames().size()));
    EXPECT_EQ(BlockNumbers(device->HostFrames()), std::vector<int>{0});
    EXPECT_FALSE(update().running());
    EXPECT_FALSE(update().sender_running());
    update().OnUpdateTimer();
    EXPECT_EQ(bridge.status_text(),
              "The device asked for block 65535, but the image has 8 blocks (0 to 7).");
}

// Where an update stands when the user acts: a phase, or the wait for the DoneNotice once
// every block was accepted.
struct Standing {
    const char* name;
    UpdatePhase phase;
    bool every_block_accepted = false;
    const char* stop_text = "";  // what the status bar says after Stop
};

void PrintTo(const Standing& s, std::ostream* os) {
    *os << s.name;
}

const Standing kStandings[] = {
    {"Reset", UpdatePhase::Reset, false, "Stop"},
    {"Connecting", UpdatePhase::Connecting, false, "Stop"},
    {"Erase", UpdatePhase::Erase, false, kStoppedMayNotStartText},
    {"EraseDone", UpdatePhase::EraseDone, false, kStoppedMayNotStartText},
    {"StartProgram", UpdatePhase::StartProgram, false, kStoppedMayNotStartText},
    {"Programming", UpdatePhase::Programming, false, kStoppedMayNotStartText},
    {"WaitingForTheDoneNotice", UpdatePhase::Programming, true, kStoppedMayNotStartText},
};

class InEachPhaseOverPty : public PtyUpdate, public ::testing::WithParamInterface<Standing> {
protected:
    // Starts an update of 1000 bytes (8 blocks) and plays the device up to the standing.
    void StartAndWalkTo(const Standing& s) {
        OpenSilent();
        Load(TestImage(1000));
        engine->StartUpdate();
        WalkTo(s.phase);
        ASSERT_EQ(update().phase(), s.phase);
        if (s.phase == UpdatePhase::Programming) {
            ASSERT_TRUE(WaitForFrame(command::kProgramBlock));
        }
        if (s.every_block_accepted) {
            for (std::uint16_t k = 0; k < 8; ++k) {
                ASSERT_TRUE(WaitForBlock(k));
                device->SendRaw(
                    StandardFrame(command::kStatusReply,
                                  {subcode::kBlockAck, kBlockAccepted, 0, std::uint8_t(k)}));
            }
            ASSERT_TRUE(
                WaitFor([&] { return update().waiting().what == UpdateWait::DoneNotice; }, 10s));
        }
        // What the window's timer shows there.
        update().OnUpdateTimer();
    }
    bool WaitForBlock(int k) {
        return WaitFor(
            [&] {
                const auto numbers = BlockNumbers(device->HostFrames());
                return std::find(numbers.begin(), numbers.end(), k) != numbers.end();
            },
            10s);
    }
};

TEST_P(InEachPhaseOverPty, StopSendsNothingMoreAndStartBeginsAtReset) {
    const Standing s = GetParam();
    StartAndWalkTo(s);
    EXPECT_NE(bridge.status_text(), "Done");
    EXPECT_TRUE(engine->UpdateInProgress());

    const std::size_t from = bridge.calls().size();
    engine->StopUpdate();
    auto expected =
        std::vector<std::string>{"SetStatusText Stop", "StopUpdateTimer", "SetProgress 0",
                                 "SetPercentText 0%", "ApplyControls UpdateStopped"};
    if (std::string(s.stop_text) != "Stop")
        expected.push_back(std::string("SetStatusText ") + s.stop_text);
    EXPECT_EQ(bridge.ops(from), expected);
    EXPECT_TRUE(NothingSentAfter(sent.frames().size()));
    EXPECT_EQ(update().phase(), s.phase);
    const std::size_t sent = FramesOnceTheDeviceHasAllSent();

    engine->StartUpdate();
    ASSERT_TRUE(WaitForFrame(command::kResetRequest, sent));
    EXPECT_EQ(device->HostFrames()[sent][2], command::kResetRequest);
    device->ClearHostFrames();
    WalkTo(UpdatePhase::Programming);
    ASSERT_TRUE(WaitForFrame(command::kProgramBlock));
    EXPECT_EQ(BlockNumbers(device->HostFrames()).front(), 0);
    engine->StopUpdate();
}

// Close abandons the update wherever it stands: nothing more is sent, no update is left
// running behind the closed port, and a DoneNotice that comes after a new Open is not its
// success.
TEST_P(InEachPhaseOverPty, CloseEndsTheUpdateAndALaterDoneNoticeIsNotItsSuccess) {
    const Standing s = GetParam();
    StartAndWalkTo(s);
    bridge.Clear();
    ASSERT_TRUE(engine->ClosePort());
    EXPECT_TRUE(NothingSentAfter(sent.frames().size()));
    EXPECT_FALSE(update().running());
    EXPECT_FALSE(update().sender_running());
    EXPECT_EQ(bridge.status_text(), kAbandonedText);
    EXPECT_EQ(bridge.calls("StopUpdateTimer").size(), 1u);

    ASSERT_TRUE(engine->OpenPort());
    bridge.Clear();
    device->SendRaw(StandardFrame(command::kDoneNotice, {0x00}));
    // A version answer behind it: once it is shown, the notice before it was handled.
    device->SendRaw(StandardFrame(command::kStatusReply, {subcode::kVersion, 1, 2, 10}));
    ASSERT_TRUE(bridge.WaitFor([](const BridgeCall& c) { return c.text == "1.2.10"; }, 10s));
    EXPECT_TRUE(bridge.calls("ShowMessage").empty());
    EXPECT_TRUE(bridge.calls("ApplyControls").empty());
    EXPECT_FALSE(update().running());
}

INSTANTIATE_TEST_SUITE_P(EachPhase, InEachPhaseOverPty, ::testing::ValuesIn(kStandings),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PtyUpdate, CloseDuringUpdateAbandonsItAndLeavesNoPhaseText) {
    OpenSilent();
    Load(TestImage(1000));
    update().StartUpdate();
    WalkTo(UpdatePhase::Programming);
    ASSERT_TRUE(WaitForFrame(command::kProgramBlock));
    bridge.Clear();
    ASSERT_TRUE(engine->ClosePort());
    EXPECT_TRUE(NothingSentAfter(sent.frames().size()));
    // As Stop: the update ends with its timer, and the status bar says what that means.
    EXPECT_FALSE(update().running());
    EXPECT_FALSE(engine->UpdateInProgress());
    EXPECT_EQ(bridge.calls("StopUpdateTimer").size(), 1u);
    EXPECT_EQ(bridge.status_text(), kAbandonedText);
    // The readings of a device that may no longer be there go.
    EXPECT_EQ(bridge.texts("SetVersionText"), std::vector<std::string>{""});
    EXPECT_EQ(bridge.texts("SetTemperatureText"), std::vector<std::string>{""});
    bridge.Clear();
    update().OnUpdateTimer();  // a tick already on its way changes nothing
    EXPECT_TRUE(bridge.texts("SetStatusText").empty());
}

// A DoneNotice that ends no update is never judged: nothing is shown.
TEST_F(PtyUpdate, DoneNoticeWithoutUpdateShowsNothing) {
    OpenSilent();
    const std::size_t from = bridge.calls().size();
    device->SendRaw(StandardFrame(command::kDoneNotice, {0x00}));
    // A version answer behind it: once it is shown, the notice before it was handled.
    device->SendRaw(StandardFrame(command::kStatusReply, {subcode::kVersion, 1, 2, 10}));
    ASSERT_TRUE(bridge.WaitFor([](const BridgeCall& c) { return c.text == "1.2.10"; }, 10s));
    EXPECT_EQ(bridge.ops(from), std::vector<std::string>{"SetVersionText 1.2.10"});
    EXPECT_FALSE(update().running());
    EXPECT_TRUE(device->HostFrames().empty());
}

// A reply counts only in its turn: a late answer to the reset request during Erase moves
// nothing back, and the erase requests go on.
TEST_F(PtyUpdate, LateResetReplyDuringEraseChangesNothing) {
    OpenSilent();
    Load(TestImage(10));
    bridge.target_index = 1;
    update().StartUpdate();
    WalkTo(UpdatePhase::Erase);
    ASSERT_TRUE(WaitForFrame(command::kEraseRequest));
    const std::size_t before = device->HostFrames().size();
    device->SendRaw(StatusReply(subcode::kReset));
    // A version answer behind it: once it is shown, the late reply before it was handled.
    device->SendRaw(StandardFrame(command::kStatusReply, {subcode::kVersion, 1, 2, 10}));
    ASSERT_TRUE(bridge.WaitFor([](const BridgeCall& c) { return c.text == "1.2.10"; }, 10s));
    const std::size_t from = device->HostFrames().size();
    ASSERT_TRUE(WaitForFrame(command::kEraseRequest, from));
    EXPECT_EQ(update().phase(), UpdatePhase::Erase);
    update().StopUpdate();
    const Frames frames = device->HostFrames();
    EXPECT_EQ(OfCommand(Frames(frames.begin() + static_cast<long>(before), frames.end()),
                        command::kSelectTarget)
                  .size(),
              0u)
        << "SelectTarget sent again";
}

TEST_F(PtyUpdate, SecondSelectTargetReplyDuringEraseCausesNoPause) {
    speedup = 1;
    OpenSilent();
    Load(TestImage(10));
    update().StartUpdate();
    WalkTo(UpdatePhase::Erase);
    // 0x22 then 0x03 at once: were the 0x22 to pause, EraseDone would come 1,000 ms later.
    const auto sentAt = std::chrono::steady_clock::now();
    device->SendRaw(StatusReply(subcode::kSelectTarget));
    device->SendRaw(StatusReply(subcode::kErase));
    ASSERT_TRUE(WaitForPhase(UpdatePhase::EraseDone));
    EXPECT_LT(std::chrono::steady_clock::now() - sentAt, 700ms);
    update().StopUpdate();
}

TEST_F(PtyUpdate, BlinkCounterIsNeverReset) {
    OpenSilent();
    Load(TestImage(1000));
    std::vector<std::string> shown;
    for (int run = 0; run < 2; ++run) {
        update().StartUpdate();
        WalkTo(UpdatePhase::Programming);
        for (int i = 0; i < 3; ++i) {
            update().OnUpdateTimer();
            shown.push_back(bridge.status_text());
        }
        update().StopUpdate();
    }
    EXPECT_EQ(shown,
              (std::vector<std::string>{"", "programing", "", "programing", "", "programing"}));
}

// Start again while the first update's "Done" box is still up: the receive thread does not
// wait for the box, so the second update runs as the first did, and its own box waits in turn.
TEST_F(PtyUpdate, UpdateStartedWhileDoneBoxIsUpCompletesExactly) {
    Open();
    const auto image = TestImage(300);
    Load(image);
    bridge.HoldMessages(true);
    update().StartUpdate();
    ASSERT_TRUE(device->WaitForUpdate(30s).has_value());
    ASSERT_TRUE(bridge.WaitForMessages(1, 30s));

    update().StartUpdate();  // the controls offer Start again while the box is up
    // The first update's "100%" does not stand for the second, which has sent nothing yet.
    EXPECT_EQ(bridge.texts("SetPercentText").back(), "0%");
    EXPECT_EQ(bridge.last("SetProgress")->value, 0);
    const auto second = device->WaitForUpdate(30s);
    ASSERT_TRUE(second.has_value()) << "the second update never reached the device's end";
    EXPECT_EQ(second->image, image);
    EXPECT_EQ(second->violations, 0u);
    ASSERT_TRUE(bridge.WaitForMessages(2, 30s)) << "no DoneNotice was read while the box was up";
    EXPECT_EQ(bridge.texts("ShowMessage"), (std::vector<std::string>{"Done", "Done"}));

    // The first box's end belongs to the first update: the second keeps its flag.
    bridge.DismissMessage();
    EXPECT_TRUE(update().running());
    bridge.DismissMessage();
    EXPECT_FALSE(update().running());
    EXPECT_EQ(bridge.texts("SetPercentText").back(), "0%");
}

// A line that takes nothing, as under hardware flow control with CTS held low: the held
// write ends the update with a word, within the bound, and nothing blinks on.
TEST_F(PtyUpdate, ALineThatTakesNothingFailsTheUpdateNamingThePort) {
    devsim::DeviceOptions options;
    options.hold_line_after_block = 2;
    Open(options);
    Load(TestImage(1000));
    update().StartUpdate();
    ASSERT_TRUE(bridge.WaitForMessages(1, 20s)) << "the held write never ended the update";

    const std::string said = "The device is not taking data. " + device->path() +
                             " took no data for 2.05 s; hardware flow control (RTS/CTS) may be "
                             "holding the line.";
    EXPECT_EQ(bridge.texts("ShowMessage"),
              std::vector<std::string>{said + " The firmware was not completely written; run the "
                                              "update again."});
    EXPECT_EQ(bridge.status_text(), said);
    EXPECT_FALSE(update().running());
    EXPECT_TRUE(WaitUntilSenderEnds()) << "the sender went on after the judgement";
    EXPECT_EQ(bridge.texts("ApplyControls").back(), "UpdateStopped");
    bridge.Clear();
    update().OnUpdateTimer();  // a tick already on its way shows no phase text
    EXPECT_TRUE(bridge.texts("SetStatusText").empty());
}

// A block is left with the driver and its answer shows that it went out. A UART whose line
// hardware flow control holds keeps the block in its driver instead: when the answer is
// overdue and the block still waits there, the update fails naming the port, and the block is
// not sent again behind itself.
TEST_F(PtyUpdate, ABlockTheLineHasNotTakenFailsTheUpdateWhenItsAnswerIsOverdue) {
    devsim::DeviceOptions options;
    options.mute_after_block = 2;
    Open(options);
    engine->link().ClosePort();
    FakeOutputQueue queue;
    SetSystemCalls(engine->link(), FakeOutputQueue::Calls());
    ASSERT_TRUE(engine->OpenPort());
    Load(TestImage(1000));
    // The device answers nothing from block 2 on; from the moment block 2 goes out, the
    // driver says it is still waiting there.
    update().SetSendProbe([&](std::uint16_t block) {
        if (block == 2)
            queue.Hold(138);
    });
    update().StartUpdate();
    ASSERT_TRUE(bridge.WaitForMessages(1, 20s)) << "the update never ended";

    const std::string said = "The device is not taking data. " + device->path() +
                             " took no data for 2 s; hardware flow control (RTS/CTS) may be "
                             "holding the line.";
    EXPECT_EQ(bridge.status_text(), said);
    EXPECT_TRUE(WaitUntilSenderEnds());
    EXPECT_EQ(BlockNumbers(sent.frames()), (std::vector<int>{0, 1, 2}));
    EXPECT_FALSE(update().running());
}

// Stop and Close while the line holds a block's write: each returns at once, judges nothing,
// and the next Open finds the port.
TEST_F(PtyUpdate, StopAndCloseEndAHeldWriteAtOnce) {
    for (const bool close : {false, true}) {
        SCOPED_TRACE(close ? "Close" : "Stop");
        devsim::DeviceOptions options;
        options.hold_line_after_block = 1;
        Open(options);
        engine->link().ClosePort();
        engine->link().SetWriteMargin(60s);  // no judgement can come first
        RepeatWatch repeats;
        engine->SetEventSink(&repeats);
        ASSERT_TRUE(engine->OpenPort());
        Load(TestImage(1000));
        update().StartUpdate();
        // Block 1 goes out again, unanswered, into a line that takes nothing.
        ASSERT_TRUE(repeats.WaitForRepeat(10s));

        const auto start = std::chrono::steady_clock::now();
        if (close)
            ASSERT_TRUE(engine->ClosePort());
        else
            update().StopUpdate();
        EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
        EXPECT_FALSE(update().sender_running());
        EXPECT_TRUE(bridge.texts("ShowMessage").empty());
        engine->SetEventSink(nullptr);
        engine.reset();
        device.reset();
        bridge.Clear();
    }
}

}  // namespace
}  // namespace tellwick::testing
