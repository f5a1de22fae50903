// One writer on the line at a time. A worker waits for its turn until it has it or it is asked
// to stop, so a write the line holds cannot keep Close waiting behind it; the window's thread,
// which nothing can stop, waits until a deadline.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <stop_token>

namespace tellwick {

class WriterTurn {
public:
    using Deadline = std::optional<std::chrono::steady_clock::time_point>;

    // Holds the turn from a successful Take until it goes out of scope.
    class Hold {
    public:
        // Waits for the turn until `stop` is requested or `deadline` passes.
        Hold(WriterTurn& turn, const std::stop_token& stop, Deadline deadline);
        // Waits for the turn as long as it takes: for a thread whose workers are stopping.
        explicit Hold(WriterTurn& turn) : Hold(turn, {}, std::nullopt) {}
        ~Hold();
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

        bool taken() const { return taken_; }

    private:
        WriterTurn& turn_;
        bool taken_ = false;
    };

private:
    bool Take(const std::stop_token& stop, Deadline deadline);
    void Give();

    std::mutex mutex_;
    std::condition_variable given_;
    bool busy_ = false;
};

}  // namespace tellwick
