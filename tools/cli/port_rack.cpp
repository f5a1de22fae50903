#include "port_rack.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <system_error>
#include <thread>
#include <vector>

namespace tellwick::cli {

namespace {

// An eventfd that closes itself.
class EventFd {
public:
    EventFd() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
        if (fd_ < 0)
            throw std::system_error(errno, std::generic_category(), "eventfd");
    }
    ~EventFd() { close(fd_); }
    EventFd(const EventFd&) = delete;
    EventFd& operator=(const EventFd&) = delete;
    int fd() const { return fd_; }
    void Signal() const {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto n = write(fd_, &one, sizeof one);
    }
    void Drain() const {
        std::uint64_t value = 0;
        [[maybe_unused]] const auto n = read(fd_, &value, sizeof value);
    }

private:
    int fd_;
};

}  // namespace

bool PortRack::RunAll(std::size_t count, int signal_fd, const Job& job) {
    std::vector<EventFd> stops(count);
    const EventFd finished;
    std::atomic<std::size_t> running{count};
    bool signalled = false;
    {
        std::vector<std::jthread> threads;
        threads.reserve(count);
        for (std::size_t i = 0; i < count; ++i) {
            threads.emplace_back([&, i] {
                job(i, stops[i].fd());
                running.fetch_sub(1);
                finished.Signal();
            });
        }
        while (running.load() > 0) {
            pollfd fds[2] = {{finished.fd(), POLLIN, 0}, {signal_fd, POLLIN, 0}};
            const nfds_t watched = signal_fd >= 0 && !signalled ? 2 : 1;
            if (poll(fds, watched, -1) < 0 && errno != EINTR)
                throw std::system_error(errno, std::generic_category(), "poll");
            if (fds[0].revents & POLLIN)
                finished.Drain();
            if (watched == 2 && (fds[1].revents & POLLIN)) {
                signalfd_siginfo info{};
                [[maybe_unused]] const auto n = read(signal_fd, &info, sizeof info);
                signalled = true;
                for (const auto& stop : stops) stop.Signal();
            }
        }
    }  // every job's thread is joined here
    return signalled;
}

}  // namespace tellwick::cli
