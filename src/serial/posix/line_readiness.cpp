#include "serial/posix/line_readiness.h"

#include <poll.h>
#include <sys/epoll.h>
#include <unistd.h>

namespace tellwick {
namespace {

constexpr int kForever = -1;

}  // namespace

LineReadiness::LineReadiness(int line_fd, int wake_fd) : line_fd_(line_fd), wake_fd_(wake_fd) {
    epoll_fd_ = ::epoll_create1(EPOLL_CLOEXEC);
    if (epoll_fd_ < 0)
        return;
    epoll_event line{};
    line.events = EPOLLIN;  // a hang-up and an error are always reported
    line.data.fd = line_fd_;
    epoll_event wake{};
    wake.events = EPOLLIN;
    wake.data.fd = wake_fd_;
    if (::epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, line_fd_, &line) != 0 ||
        (wake_fd_ >= 0 && ::epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, wake_fd_, &wake) != 0)) {
        ::close(epoll_fd_);
        epoll_fd_ = -1;
    }
}

LineReadiness::~LineReadiness() {
    if (epoll_fd_ >= 0)
        ::close(epoll_fd_);
}

LineReadiness::Woken LineReadiness::Wait() {
    Woken woken;
    if (epoll_fd_ >= 0) {
        epoll_event events[2];
        const int n = ::epoll_wait(epoll_fd_, events, 2, kForever);
        for (int i = 0; i < n; ++i) {
            if (events[i].data.fd != line_fd_)
                continue;
            woken.readable = events[i].events & EPOLLIN;
            woken.gone = events[i].events & (EPOLLHUP | EPOLLERR);
        }
        return woken;
    }
    pollfd fds[] = {{line_fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
    if (::poll(fds, 2, kForever) > 0) {
        woken.readable = fds[0].revents & POLLIN;
        woken.gone = fds[0].revents & (POLLHUP | POLLERR | POLLNVAL);
    }
    return woken;
}

}  // namespace tellwick
