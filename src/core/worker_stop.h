// The stop token of the worker thread that is running now. Reply handlers run deep inside the
// receive thread's parser call, and their pauses and message boxes must still end at once when
// that thread is asked to stop; the thread publishes its token here for them. With the token
// goes the wait point that the worker's pauses sleep on, which its stop wakes: one for the
// worker's life, so that a pause makes nothing of its own.
#pragma once

#include <chrono>
#include <stop_token>

#include "core/clock.h"
#include "core/wait_point.h"

namespace tellwick {

// The calling thread's stop token, or a token that never stops (the UI thread, a test).
std::stop_token CurrentStopToken();

class ScopedStopToken;
// The calling worker's scope when `stop` is the token it published; nullptr on any other
// thread, or for any other token.
ScopedStopToken* CurrentWorker(const std::stop_token& stop);

// Publishes `token` as the calling thread's stop token for the life of the scope.
class ScopedStopToken {
public:
    explicit ScopedStopToken(std::stop_token token);
    ~ScopedStopToken();
    ScopedStopToken(const ScopedStopToken&) = delete;
    ScopedStopToken& operator=(const ScopedStopToken&) = delete;

    const std::stop_token& token() const { return token_; }
    // The wait point that the worker's pauses sleep on; its stop notifies it.
    WaitPoint& wake() const { return wake_; }
    // While a reply handler's closing pause is asked for (PauseClosingReply), records it as
    // owed until `deadline` and is true.
    bool OweIfClosing(std::chrono::steady_clock::time_point deadline);

private:
    friend class ClosingPausesOwed;
    friend class ReadExamination;
    friend bool BytesReadBehindThisReply();
    friend bool PauseClosingReply(const Clock& clock, Clock::Duration d);
    friend bool SettleOwedPause();

    struct NotifyWake {
        WaitPoint* wake;
        void operator()() const noexcept { wake->Notify(); }
    };

    std::stop_token token_;
    mutable WaitPoint wake_;  // woken by nothing but the stop
    std::stop_callback<NotifyWake> on_stop_;
    ScopedStopToken* previous_;
    // The receive thread's reply handlers: whether a closing pause may be owed now, whether
    // one is being asked for, and when the pauses owed end.
    bool owing_allowed_ = false;
    bool closing_ = false;
    bool examining_read_ = false;  // inside ReadExamination
    std::chrono::steady_clock::time_point owed_until_{};
};

// A reply handler's last step: a pause that holds up the examination of the bytes after its
// frame, and nothing else. When the frame ends what the receive thread has read, no byte is
// held up until the thread reads again, so the pause is owed instead of slept: the thread
// settles it before its next read (SettleOwedPause), and since the device's next bytes seldom
// come sooner, it is usually over by then. The clock is asked for the pause either way. False
// when the thread was asked to stop.
bool PauseClosingReply(const Clock& clock, Clock::Duration d);

// Receive thread, for the life of the scope: the bytes that the parser is given end what was
// read, so a frame that they complete has nothing after it.
class ClosingPausesOwed {
public:
    ClosingPausesOwed();
    ~ClosingPausesOwed();
    ClosingPausesOwed(const ClosingPausesOwed&) = delete;
    ClosingPausesOwed& operator=(const ClosingPausesOwed&) = delete;
};

// Receive thread, for the life of the scope: the parser is being given one read of the line,
// and is told when it has all been examined (FrameParser::EndOfRead).
class ReadExamination {
public:
    ReadExamination();
    ~ReadExamination();
    ReadExamination(const ReadExamination&) = delete;
    ReadExamination& operator=(const ReadExamination&) = delete;
};

// A reply handler: true when bytes were read behind the frame it handles and are not yet
// examined, so that what the reply brings about can wait for them until the read's end. False
// off the receive thread, where nothing tells the read's end.
bool BytesReadBehindThisReply();

// Receive thread, before it reads: sleeps what is left of the closing pauses owed. False when
// the thread was asked to stop.
bool SettleOwedPause();

}  // namespace tellwick
