// A socket of a production station with boards plugged in one after another: each board is a
// simulated device of its own on the socket's link, which arrives, takes its update, stays a
// while and leaves (its terminal and link go away, or it falls silent) before the next comes.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "devsim/command_line.h"

namespace tellwick::devsim {

class BoardSequence {
public:
    // `index` is the socket's place among several (--devices), or -1 when it is the only one.
    BoardSequence(const CommandLine& cl, int index, std::mutex& output_mutex)
        : cl_(cl), index_(index), output_mutex_(output_mutex) {}

    // Plays every board in turn, until the last has left or `stop` is set.
    void Run(const std::atomic<bool>& stop);
    std::uint32_t violations() const { return violations_.load(); }

private:
    // Waits `span` unless stopped first; false when stopped.
    static bool Pause(std::chrono::milliseconds span, const std::atomic<bool>& stop);

    const CommandLine& cl_;
    const int index_;
    std::mutex& output_mutex_;
    std::atomic<std::uint32_t> violations_{0};
};

}  // namespace tellwick::devsim
