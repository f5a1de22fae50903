// The update engine wired to an in-process port and device, for tests of its timings and
// orderings. Frames the engine transmits are recorded with the clock time; the device's
// replies reach the engine through a real FrameParser on a receive thread of their own.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "core/clock.h"
#include "core/transmitter.h"
#include "protocol/frame_parser.h"
#include "protocol/reply_handlers.h"
#include "support/frames.h"
#include "support/probe_clock.h"
#include "support/recording_bridge.h"
#include "support/test_image.h"
#include "support/wait_for.h"
#include "update/firmware_image.h"
#include "update/update_engine.h"

namespace tellwick::testing {

using namespace std::chrono_literals;

struct SentFrame {
    std::vector<std::uint8_t> bytes;
    Clock::TimePoint at;            // when the write was made, in clock time
    std::size_t percent_calls = 0;  // SetPercentText calls made before the write
    std::uint8_t command() const { return bytes.size() > 2 ? bytes[2] : 0; }
    // The block number of a ProgramBlock.
    int block() const {
        return command() == 0x05 && bytes.size() > 6 ? bytes[5] << 8 | bytes[6] : -1;
    }
};

// A Transmitter that records frames and hands each one to a responder on the writing thread.
class FakePort final : public Transmitter {
public:
    FakePort(const Clock& clock, RecordingBridge& bridge) : clock_(clock), bridge_(bridge) {}
    using Responder = std::function<void(const SentFrame&)>;
    void SetResponder(Responder r);

    WriteResult Transmit(std::span<const std::uint8_t> frame) override;
    void ClearLineErrors() override {}

    std::vector<SentFrame> frames() const;
    std::size_t count() const;
    // Waits until a frame from index `from` on satisfies `pred`; false on time-out.
    bool WaitFor(const std::function<bool(const SentFrame&)>& pred,
                 std::chrono::milliseconds timeout = 10s, std::size_t from = 0) const;
    bool WaitForCount(std::size_t n, std::chrono::milliseconds timeout = 10s) const;

private:
    const Clock& clock_;
    RecordingBridge& bridge_;
    mutable std::mutex mutex_;
    mutable std::condition_variable cv_;
    std::vector<SentFrame> frames_;
    Responder responder_;
};

// The receive thread: feeds queued bytes to the parser, whose handlers run on it.
class FakeReceiver {
public:
    explicit FakeReceiver(FrameParser& parser);
    ~FakeReceiver() { Stop(); }
    void Push(std::vector<std::uint8_t> bytes);
    void Stop();
    // Waits until every queued byte has been fed and its handlers have returned.
    bool WaitIdle(std::chrono::milliseconds timeout = 10s);
    std::thread::id id() const { return id_; }

private:
    void Run(std::stop_token stop);
    FrameParser& parser_;
    std::mutex mutex_;
    std::condition_variable_any cv_;
    std::deque<std::vector<std::uint8_t>> queue_;
    bool busy_ = false;
    std::thread::id id_;
    std::jthread thread_;
};

// A bridge whose target index the test may change while the sender reads it, and which can
// hold a worker thread inside a percentage it shows.
class TargetBridge final : public RecordingBridge {
public:
    std::atomic<int> target{0};
    int GetTargetIndex() override {
        RecordingBridge::GetTargetIndex();  // recorded, with the asking thread
        return target.load();
    }

    // The next SetPercentText from a worker thread waits until that thread is asked to stop,
    // and is recorded only then.
    void HoldNextWorkerPercent();
    // Waits until a worker is held there; false on time-out.
    bool WaitUntilPercentHeld(std::chrono::milliseconds timeout);
    void SetPercentText(std::string_view text) override;

private:
    std::mutex hold_mutex_;
    std::condition_variable_any hold_changed_;
    bool hold_percent_ = false;
    bool percent_held_ = false;
};

// How the in-process device answers. It follows the road in order and ignores requests that
// do not belong to where it stands, like a boot loader would.
struct DeviceScript {
    bool answer = true;                  // false: silent
    bool send_done = true;               // DoneNotice after the last block's acceptance
    std::map<int, int> resend_once;      // block k, the first time it arrives: ask for block j
    int done_behind_acceptance_of = -1;  // block k: its acceptance and a DoneNotice, one read
    // Runs on the writing thread once the device has answered a frame, before the write
    // returns: a test holds the sender there.
    std::function<void(const SentFrame&)> after_answer;
};

class EngineHarness : private ReplyHandlers {
public:
    explicit EngineHarness(double speedup = 20);
    ~EngineHarness() override;

    void LoadImage(const std::vector<std::uint8_t>& bytes);
    void UseDevice(DeviceScript script);
    // Feeds device bytes to the receive thread and waits until they have been handled.
    void Deliver(const std::vector<std::uint8_t>& bytes);
    bool WaitForPhase(UpdatePhase p, std::chrono::milliseconds timeout = 10s) const;
    // Plays the device's replies of the road in their turn, each once its phase has come,
    // until the phase is `target`.
    void WalkTo(UpdatePhase target);
    // Until the sender waits for the DoneNotice, every block accepted.
    bool WaitForEveryBlockAccepted(std::chrono::milliseconds timeout = 10s) const {
        return WaitFor([&] { return engine.waiting().what == UpdateWait::DoneNotice; }, timeout);
    }
    // The ProgramBlock frames sent so far, in order.
    std::vector<SentFrame> blocks() const;

    TargetBridge bridge;
    ProbeClock clock;  // which pauses the threads asked for, by length
    FirmwareImage image;
    FakePort port{clock, bridge};
    FrameParser parser{*this};
    UpdateEngine engine{bridge, port, parser, image, clock};
    FakeReceiver receiver{parser};

private:
    void HandleReadyNotice() override { engine.HandleReadyNotice(); }
    void HandleDoneNotice() override { engine.HandleDoneNotice(); }
    void HandlePhaseReply(std::uint8_t s) override { engine.HandlePhaseReply(s); }
    void HandleBlockAck(std::span<const std::uint8_t> p) override { engine.HandleBlockAck(p); }
    void HandleReadExamined() override { engine.HandleReadExamined(); }
    void HandleVersionReply(std::span<const std::uint8_t>) override {}
    void HandleCalibrationDone() override {}
    void HandleTemperatureReply(std::span<const std::uint8_t>) override {}
    void Answer(const DeviceScript& script, const SentFrame& frame);

    int device_stage_ = 0;  // sender thread only, inside the responder
    std::map<int, int> resends_left_;
};

// Collapses runs of equal command bytes: "01 22 03 0F 04 05".
std::string CommandRuns(const std::vector<SentFrame>& frames);

}  // namespace tellwick::testing
