// A pseudo-terminal pair standing in for a serial port: the link opens the terminal side by
// its path, and the test plays the device on the other side.
#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace tellwick::testing {

class PtyPair {
public:
    PtyPair();
    ~PtyPair();
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    const std::string& path() const { return path_; }     // /dev/pts/N
    std::string name() const { return path_.substr(5); }  // pts/N
    // Our own descriptor of the terminal side, for looking at its settings and queue.
    int terminal() const { return terminal_; }

    // The device's side.
    void Send(std::span<const std::uint8_t> bytes);
    // Reads until `count` bytes have come or `timeout` has passed.
    std::vector<std::uint8_t> Receive(std::size_t count, std::chrono::milliseconds timeout);
    void CloseDeviceSide();

    // Bytes waiting to be read on the terminal side.
    int QueuedAtTerminal() const;
    // Waits until `count` bytes wait on the terminal side; false on time-out.
    bool WaitQueuedAtTerminal(int count, std::chrono::milliseconds timeout) const;

private:
    int device_ = -1;
    int terminal_ = -1;
    std::string path_;
};

}  // namespace tellwick::testing
