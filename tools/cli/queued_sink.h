// Standard error for threads that must never wait for a person. A text goes straight to the
// console as far as the console takes it at once; the rest is copied into a fixed ring and
// written out by a thread of its own, so a console that takes nothing (a terminal stopped
// with Ctrl-S, a stalled ssh session, a pager not reading) holds up no update, no signal and
// no deadline. What does not fit while the console is stalled is dropped whole and
// counted, and a line says how much once the console takes output again: in the stream
// itself, or, for a stream whose lines are data (the station's records on stdout), on
// another sink.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string_view>
#include <thread>

#include "console_output.h"

namespace tellwick::cli {

class QueuedSink final : public OutputSink {
public:
    static constexpr std::size_t kCapacity = 64 * 1024;

    // `stream` names it in the line about dropped output; `notices`, when given, takes that
    // line in its place and must outlive this sink.
    explicit QueuedSink(int fd, const char* stream = "standard error",
                        OutputSink* notices = nullptr);
    // Waits for the rest to be written while the console keeps taking it; a writer stuck in a
    // console that takes nothing is left behind rather than waited for.
    ~QueuedSink() override;
    QueuedSink(const QueuedSink&) = delete;
    QueuedSink& operator=(const QueuedSink&) = delete;

    // Never waits for the console: the text is queued whole, or dropped whole and counted.
    void Write(std::string_view text) override;
    int error() const override;
    // Waits until everything queued has been written, or until the console has taken nothing
    // for `patience`; true when everything was written.
    bool Drain(std::chrono::milliseconds patience) override;

    struct Unwritten {
        std::size_t lines = 0;
        std::size_t bytes = 0;
    };
    // What never reached the file: still queued, or dropped and not yet told. The dropped
    // part is told by this answer, not again by the sink.
    Unwritten TakeUnwritten();
    // Whether anything was dropped since the start, told or not.
    bool dropped_any() const;

private:
    struct State;
    static void WriteOut(const std::shared_ptr<State>& state);

    // With nothing queued: writes what the console takes at once, and says how much.
    std::size_t WriteWhatFitsLocked(std::string_view text);

    std::shared_ptr<State> state_;  // shared with a writer that may outlive this
    std::thread writer_;
    const int quick_fd_;  // OpenWriteThatNeverWaits, or -1
};

// "12 lines (3456 bytes) of output were dropped: standard error took nothing", into `buffer`;
// its length.
std::size_t DroppedOutputText(char* buffer, std::size_t size, std::size_t lines, std::size_t bytes,
                              const char* stream = "standard error");

}  // namespace tellwick::cli
