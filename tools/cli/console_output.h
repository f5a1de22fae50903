// What the console tool shows on stderr: status texts as lines, the progress as a bar on a
// terminal or as "N%" lines elsewhere, and lines of its own. Called from every thread.
#pragma once

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <string_view>

#include "serial/port_failure.h"
#include "update/image_failure.h"

namespace tellwick::cli {

// How long the end of a command waits for a console that takes nothing (a terminal stopped
// with Ctrl-S, a pager not reading) before it goes on without it.
inline constexpr std::chrono::milliseconds kConsolePatience{1000};

class OutputSink {
public:
    virtual ~OutputSink() = default;
    virtual void Write(std::string_view text) = 0;
    // The error of the first write that failed, 0 while none has.
    virtual int error() const { return 0; }
    // Waits until what was written has reached its file, or until that has taken nothing for
    // `patience`; true when it all has. A sink that writes at once has nothing to wait for.
    virtual bool Drain(std::chrono::milliseconds /*patience*/) { return true; }
};

// Takes every text and keeps none: the sink of an output whose every call is overridden, or
// whose texts no one is to see.
class NullSink final : public OutputSink {
public:
    void Write(std::string_view) override {}
};

// Writes to a file descriptor, all of it, whatever the interruptions. A write that fails
// (a full disk, a closed descriptor, a reader gone) is remembered, not retried.
class FdSink final : public OutputSink {
public:
    explicit FdSink(int fd) : fd_(fd) {}
    void Write(std::string_view text) override;
    int error() const override { return error_.load(); }

private:
    int fd_;
    std::atomic<int> error_{0};
};

enum class ProgressStyle {
    Bar,    // a terminal: one line redrawn in place
    Lines,  // a pipe or a file: one "N%" line per rise, no carriage returns
};

// One port among several gives its output to the rack display instead (RackPortOutput).
class ConsoleOutput {
public:
    ConsoleOutput(OutputSink& sink, ProgressStyle style) : sink_(sink), style_(style) {}
    virtual ~ConsoleOutput() = default;

    // A status text as a line of its own. The empty text (the blink of "programing") and a
    // repeat of the text printed last (the timer sets the phase text every 10 ms) print
    // nothing.
    virtual void Status(std::string_view text);
    // The percentage of the image handed over. Only a rise is shown: the engine's return to
    // 0 after a Stop or a Close is no progress.
    virtual void Progress(int percent);
    // A line of its own, such as a message, a trace line or the final reason.
    virtual void Line(std::string_view text);
    // Ends the progress display: the bar's line is closed and later progress is ignored.
    virtual void FinishProgress();
    // The error of the first write to the sink that failed, 0 while none has.
    int sink_error() const { return sink_.error(); }
    // Gives the sink time to write out what it holds (OutputSink::Drain).
    bool Drain(std::chrono::milliseconds patience) { return sink_.Drain(patience); }

private:
    void WriteLineLocked(std::string_view text);
    std::string BarLocked() const;

    std::mutex mutex_;
    OutputSink& sink_;
    const ProgressStyle style_;
    std::string last_status_;
    int shown_percent_ = -1;
    bool bar_on_screen_ = false;
    bool progress_finished_ = false;
};

// The text of a message box as one line: the text, and its detail after it, with the
// box's line breaks as blanks.
std::string MessageLine(std::string_view text, std::string_view detail);
// The failure with its port as a console line shows it (core/shown_text.h): the dialogs'
// words are written around the name, so the name is made safe before they are.
PortFailure Shown(PortFailure failure);
// A port's failure as that line, in the dialogs' words.
std::string FailureLine(const PortFailure& failure);
std::string FailureLine(const ImageFailure& failure);

}  // namespace tellwick::cli
