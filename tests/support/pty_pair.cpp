#include "support/pty_pair.h"

#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <stdexcept>
#include <thread>

#include "support/wait_for.h"

namespace tellwick::testing {

PtyPair::PtyPair() {
    char name[64] = {};
    if (::openpty(&device_, &terminal_, name, nullptr, nullptr) != 0) {
        throw std::runtime_error("openpty failed");
    }
    path_ = name;
}

PtyPair::~PtyPair() {
    CloseDeviceSide();
    ::close(terminal_);
}

void PtyPair::Send(std::span<const std::uint8_t> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(device_, bytes.data() + done, bytes.size() - done);
        if (n <= 0)
            throw std::runtime_error("write to the device side failed");
        done += static_cast<std::size_t>(n);
    }
}

std::vector<std::uint8_t> PtyPair::Receive(std::size_t count, std::chrono::milliseconds timeout) {
    std::vector<std::uint8_t> out;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::uint8_t buffer[4096];
    while (out.size() < count) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        pollfd fd{device_, POLLIN, 0};
        if (::poll(&fd, 1, static_cast<int>(left.count())) <= 0)
            continue;
        const ssize_t n = ::read(device_, buffer, std::min(sizeof buffer, count - out.size()));
        if (n <= 0)
            break;
        out.insert(out.end(), buffer, buffer + n);
    }
    return out;
}

void PtyPair::CloseDeviceSide() {
    if (device_ >= 0)
        ::close(device_);
    device_ = -1;
}

int PtyPair::QueuedAtTerminal() const {
    int count = 0;
    ::ioctl(terminal_, FIONREAD, &count);
    return count;
}

bool PtyPair::WaitQueuedAtTerminal(int count, std::chrono::milliseconds timeout) const {
    return WaitFor([&] { return QueuedAtTerminal() >= count; }, timeout);
}

}  // namespace tellwick::testing
