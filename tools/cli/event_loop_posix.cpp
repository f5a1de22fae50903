// The event loop's sleep on POSIX systems: poll() on an eventfd that Wake writes and on the
// signalfd of the end signals.
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <system_error>

#include "event_loop.h"

namespace tellwick::cli {

EventLoop::EventLoop() : wake_fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (wake_fd_ < 0)
        throw std::system_error(errno, std::generic_category(), "eventfd");
}

EventLoop::~EventLoop() {
    close(wake_fd_);
}

void EventLoop::Wake() {
    const std::uint64_t one = 1;
    // A full counter already means "wake up"; nothing else can fail here.
    [[maybe_unused]] auto n = write(wake_fd_, &one, sizeof one);
}

bool EventLoop::WaitForWake(int timeout_ms) {
    pollfd fds[2] = {{wake_fd_, POLLIN, 0}, {signal_fd_, POLLIN, 0}};
    const nfds_t count = signal_fd_ >= 0 ? 2 : 1;
    const int ready = poll(fds, count, timeout_ms);
    if (ready < 0 && errno != EINTR) {
        throw std::system_error(errno, std::generic_category(), "poll");
    }
    if (ready <= 0)
        return false;
    if (fds[0].revents & POLLIN) {
        std::uint64_t counter = 0;
        [[maybe_unused]] auto n = read(wake_fd_, &counter, sizeof counter);
    }
    if (count == 2 && (fds[1].revents & POLLIN)) {
        signalfd_siginfo info{};
        if (read(signal_fd_, &info, sizeof info) != static_cast<ssize_t>(sizeof info))
            return false;
        last_signal_.store(static_cast<int>(info.ssi_signo));
        return true;
    }
    return false;
}

}  // namespace tellwick::cli
