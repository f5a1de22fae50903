#include "engine_harness.h"

#include "support/temp_image_file.h"

#include "support/wait_for.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <stdexcept>

#include "core/worker_stop.h"
#include "protocol/commands.h"
#include "protocol/frame.h"
#include "serial/read_examination.h"
#include "support/hex.h"

namespace tellwick::testing {

void FakePort::SetResponder(Responder r) {
    std::lock_guard lock(mutex_);
    responder_ = std::move(r);
}

WriteResult FakePort::Transmit(std::span<const std::uint8_t> frame) {
    if (!clock_.Pause(10ms, CurrentStopToken()))
        return {0, WriteEnd::Stopped};
    SentFrame sent{
        {frame.begin(), frame.end()}, clock_.Now(), bridge_.calls("SetPercentText").size()};
    Responder responder;
    {
        std::lock_guard lock(mutex_);
        frames_.push_back(sent);
        responder = responder_;
    }
    cv_.notify_all();
    if (responder)
        responder(sent);
    return {static_cast<std::uint32_t>(frame.size()), WriteEnd::Sent};
}

std::vector<SentFrame> FakePort::frames() const {
    std::lock_guard lock(mutex_);
    return frames_;
}

std::size_t FakePort::count() const {
    std::lock_guard lock(mutex_);
    return frames_.size();
}

bool FakePort::WaitFor(const std::function<bool(const SentFrame&)>& pred,
                       std::chrono::milliseconds timeout, std::size_t from) const {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, timeout, [&] {
        for (std::size_t i = from; i < frames_.size(); ++i) {
            if (pred(frames_[i]))
                return true;
        }
        return false;
    });
}

bool FakePort::WaitForCount(std::size_t n, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, timeout, [&] { return frames_.size() >= n; });
}

FakeReceiver::FakeReceiver(FrameParser& parser)
    : parser_(parser), thread_([this](std::stop_token stop) { Run(stop); }) {
    id_ = thread_.get_id();
}

void FakeReceiver::Push(std::vector<std::uint8_t> bytes) {
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(bytes));
    }
    cv_.notify_all();
}

void FakeReceiver::Stop() {
    thread_.request_stop();
    if (thread_.joinable())
        thread_.join();
}

bool FakeReceiver::WaitIdle(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, timeout, [&] { return queue_.empty() && !busy_; });
}

void FakeReceiver::Run(std::stop_token stop) {
    ScopedStopToken scope(stop);
    for (;;) {
        std::vector<std::uint8_t> bytes;
        {
            std::unique_lock lock(mutex_);
            if (!cv_.wait(lock, stop, [&] { return !queue_.empty(); }))
                return;
            bytes = std::move(queue_.front());
            queue_.pop_front();
            busy_ = true;
        }
        // As the serial link does: what is owed of the last read's closing pause first, then
        // the read, examined as one.
        if (!SettleOwedPause())
            return;
        ExamineRead(parser_, bytes);
        {
            std::lock_guard lock(mutex_);
            busy_ = false;
        }
        cv_.notify_all();
    }
}

void TargetBridge::HoldNextWorkerPercent() {
    std::lock_guard lock(hold_mutex_);
    hold_percent_ = true;
    percent_held_ = false;
}

bool TargetBridge::WaitUntilPercentHeld(std::chrono::milliseconds timeout) {
    std::unique_lock lock(hold_mutex_);
    return hold_changed_.wait_for(lock, timeout, [&] { return percent_held_; });
}

void TargetBridge::SetPercentText(std::string_view text) {
    const std::stop_token stop = CurrentStopToken();
    {
        std::unique_lock lock(hold_mutex_);
        if (hold_percent_ && stop.stop_possible()) {
            hold_percent_ = false;
            percent_held_ = true;
            hold_changed_.notify_all();
            // Bounded, so that a stop that never comes fails the test instead of hanging it.
            hold_changed_.wait_for(lock, stop, 10s, [] { return false; });
        }
    }
    RecordingBridge::SetPercentText(text);
}

EngineHarness::EngineHarness(double speedup) : clock(speedup) {
    // A block's answer is never given up on here, so that a test that pauses for its own
    // reasons sees no repeat; the tests of repeats set their own time.
    engine.SetBlockAnswerTimeout(std::chrono::hours(1));
}

EngineHarness::~EngineHarness() {
    // The receive thread calls into the engine; it ends first, then the sender.
    receiver.Stop();
    engine.StopSenderThread();
}

void EngineHarness::LoadImage(const std::vector<std::uint8_t>& bytes) {
    const TempImageFile file(bytes);
    RecordingBridge quiet;
    const bool loaded = static_cast<bool>(ImageLoader(image, quiet).LoadFromPath(file.path()));
    if (!loaded || image.size() != bytes.size())
        throw std::runtime_error("image not loaded");
}

void EngineHarness::UseDevice(DeviceScript script) {
    device_stage_ = 0;
    resends_left_ = script.resend_once;
    port.SetResponder([this, script](const SentFrame& f) {
        Answer(script, f);
        if (script.after_answer)
            script.after_answer(f);
    });
}

void EngineHarness::Answer(const DeviceScript& script, const SentFrame& f) {
    if (!script.answer)
        return;
    const int blockCount = static_cast<int>(BlockCount(image.size()));
    // The stage: 0 reset, 1 select, 2 erase, 3 header, 4 blocks.
    switch (f.command()) {
        case command::kResetRequest:
            if (device_stage_ > 0)
                return;
            device_stage_ = 1;
            receiver.Push(StatusReply(subcode::kReset));
            return;
        case command::kSelectTarget:
            if (device_stage_ != 1)
                return;
            device_stage_ = 2;
            receiver.Push(StatusReply(subcode::kSelectTarget));
            return;
        case command::kEraseRequest:
            if (device_stage_ != 2)
                return;
            device_stage_ = 3;
            receiver.Push(StatusReply(subcode::kErase));
            receiver.Push(ReadyNotice());
            return;
        case command::kProgramHeader:
            if (device_stage_ != 3)
                return;
            device_stage_ = 4;
            receiver.Push(StatusReply(subcode::kProgramHeader));
            return;
        case command::kProgramBlock: {
            const int k = f.block();
            if (auto it = resends_left_.find(k); it != resends_left_.end()) {
                const int j = it->second;
                resends_left_.erase(it);
                receiver.Push(BlockAck(0x01, static_cast<std::uint16_t>(j)));
                return;
            }
            if (k == script.done_behind_acceptance_of) {
                std::vector<std::uint8_t> read =
                    BlockAck(kBlockAccepted, static_cast<std::uint16_t>(k));
                const auto done = DoneNotice();
                read.insert(read.end(), done.begin(), done.end());
                receiver.Push(std::move(read));
                return;
            }
            receiver.Push(BlockAck(kBlockAccepted, static_cast<std::uint16_t>(k)));
            if (k == blockCount - 1 && script.send_done)
                receiver.Push(DoneNotice());
            return;
        }
        default:
            return;
    }
}

void EngineHarness::Deliver(const std::vector<std::uint8_t>& bytes) {
    receiver.Push(bytes);
    if (!receiver.WaitIdle())
        throw std::runtime_error("reply not handled");
}

void EngineHarness::WalkTo(UpdatePhase target) {
    const std::pair<UpdatePhase, std::vector<std::uint8_t>> road[] = {
        {UpdatePhase::Reset, StatusReply(subcode::kReset)},
        {UpdatePhase::Connecting, StatusReply(subcode::kSelectTarget)},
        {UpdatePhase::Erase, StatusReply(subcode::kErase)},
        {UpdatePhase::EraseDone, ReadyNotice()},
        {UpdatePhase::StartProgram, StatusReply(subcode::kProgramHeader)},
    };
    for (const auto& [phase, reply] : road) {
        if (!WaitForPhase(phase))
            throw std::runtime_error("the road stopped before its phase came");
        if (phase == target)
            return;
        Deliver(reply);
    }
    if (!WaitForPhase(target))
        throw std::runtime_error("the road did not lead to its phase");
}

bool EngineHarness::WaitForPhase(UpdatePhase p, std::chrono::milliseconds timeout) const {
    return WaitFor([&] { return engine.phase() == p; }, timeout);
}

std::vector<SentFrame> EngineHarness::blocks() const {
    std::vector<SentFrame> out;
    for (const auto& f : port.frames()) {
        if (f.command() == command::kProgramBlock)
            out.push_back(f);
    }
    return out;
}

std::string CommandRuns(const std::vector<SentFrame>& frames) {
    std::string out;
    int last = -1;
    for (const auto& f : frames) {
        if (f.command() == last)
            continue;
        last = f.command();
        const std::uint8_t c = f.command();
        if (!out.empty())
            out += ' ';
        out += Hex(std::span(&c, 1));
    }
    return out;
}

}  // namespace tellwick::testing
