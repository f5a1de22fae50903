// What a station shows on stderr: one line per socket (its state and its counts) and a total
// line (boards passed and failed, the yield, boards per hour). On a terminal the lines are
// redrawn in place; elsewhere each change is a line of its own, beginning with the socket.
// Called from every socket's thread; one lock keeps the lines and the counts.
#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "console_output.h"

namespace tellwick::cli {

enum class BoardResult { Pass, Fail, Interrupted };

class StationDisplay {
public:
    using SteadyClock = std::chrono::steady_clock;

    // `width`: the terminal's columns, to which each line is cut; 0 for no limit.
    StationDisplay(OutputSink& sink, ProgressStyle style, std::vector<std::string> sockets,
                   std::size_t width = 0, SteadyClock::time_point started = SteadyClock::now());

    // "waiting", or "waiting: <reason>" while the port is there but cannot be used.
    // `needs_a_person`: a reason that stays until someone acts; written to plain lines once.
    // A passing reason (another program holds the port a moment) is shown on a terminal
    // alone, so that a port that is busy now and then writes no line each time; plain lines
    // show it as "waiting".
    void Waiting(std::size_t socket, std::string_view reason = {}, bool needs_a_person = true);
    // Shown in steps of 1 % on a terminal, 10 % elsewhere.
    void Flashing(std::size_t socket, int percent);
    void Verifying(std::size_t socket);
    // Counts the board, after its record is on the disk.
    void Finished(std::size_t socket, BoardResult result, std::string_view reason);
    void RemoveBoard(std::size_t socket);
    // The socket serves no more boards, for `reason`.
    void Stopped(std::size_t socket, std::string_view reason);

    // The last words of a run: each socket's counts and the total line.
    std::string Summary(SteadyClock::time_point now = SteadyClock::now()) const;
    std::size_t passed() const;
    std::size_t failed() const;

private:
    struct SocketLine {
        std::string socket;
        std::string state = "waiting";
        std::string written = "waiting";  // plain lines: the state last written
        int percent = -1;                 // while flashing
        std::size_t passed = 0;
        std::size_t failed = 0;
        std::size_t interrupted = 0;
    };

    // `quiet`: the state is a passing reason to wait, which plain lines write as "waiting".
    void Show(std::size_t socket, std::string state, bool total_changed = false,
              bool quiet = false);
    std::string TextOf(const SocketLine& line) const;
    std::string TotalLocked(SteadyClock::time_point now) const;

    mutable std::mutex mutex_;
    OutputSink& sink_;
    const ProgressStyle style_;
    const std::size_t width_;
    const SteadyClock::time_point started_;
    std::vector<SocketLine> lines_;
    std::size_t socket_width_ = 0;
};

// "yield 90.0 %" and the like: passed boards among those passed or failed; "-" for none.
std::string YieldText(std::size_t passed, std::size_t failed);

}  // namespace tellwick::cli
