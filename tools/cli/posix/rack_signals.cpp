// Each job's stand-in for the signalfd is a pipe that carries the same records; a job's end
// is counted on an eventfd.
#include "rack_signals.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <system_error>
#include <vector>

namespace tellwick::cli {

namespace {

class SignalPipe {
public:
    SignalPipe() {
        if (pipe2(fds_, O_CLOEXEC | O_NONBLOCK) != 0)
            throw std::system_error(errno, std::generic_category(), "pipe2");
    }
    ~SignalPipe() {
        close(fds_[0]);
        close(fds_[1]);
    }
    SignalPipe(const SignalPipe&) = delete;
    SignalPipe& operator=(const SignalPipe&) = delete;
    int read_end() const { return fds_[0]; }
    // A record is far below PIPE_BUF, so it arrives whole.
    void Pass(const signalfd_siginfo& info) const {
        [[maybe_unused]] const auto n = write(fds_[1], &info, sizeof info);
    }

private:
    int fds_[2] = {-1, -1};
};

}  // namespace

struct RackSignals::Handles {
    std::vector<SignalPipe> pipes;
    int signal_fd = -1;
    int finished = -1;
};

RackSignals::RackSignals(std::size_t jobs, WaitHandle signal_fd)
    : handles_(std::make_unique<Handles>()) {
    handles_->pipes = std::vector<SignalPipe>(jobs);
    handles_->signal_fd = signal_fd;
    handles_->finished = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (handles_->finished < 0)
        throw std::system_error(errno, std::generic_category(), "eventfd");
}

RackSignals::~RackSignals() {
    close(handles_->finished);
}

WaitHandle RackSignals::ForJob(std::size_t index) const {
    return handles_->pipes[index].read_end();
}

void RackSignals::JobEnded() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto n = write(handles_->finished, &one, sizeof one);
}

void RackSignals::StopAll() {
    signalfd_siginfo info{};
    info.ssi_signo = SIGTERM;
    for (const auto& pipe : handles_->pipes) pipe.Pass(info);
}

int RackSignals::Await() {
    const int signal_fd = handles_->signal_fd;
    pollfd fds[2] = {{handles_->finished, POLLIN, 0}, {signal_fd, POLLIN, 0}};
    const nfds_t watched = signal_fd >= 0 ? 2 : 1;
    if (poll(fds, watched, -1) < 0)
        return errno == EINTR ? 0 : -1;
    if (fds[0].revents & POLLIN) {
        std::uint64_t value = 0;
        [[maybe_unused]] const auto n = read(handles_->finished, &value, sizeof value);
    }
    signalfd_siginfo info{};
    if (watched == 2 && (fds[1].revents & POLLIN) &&
        read(signal_fd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
        for (const auto& pipe : handles_->pipes) pipe.Pass(info);
        return static_cast<int>(info.ssi_signo);
    }
    return 0;
}

}  // namespace tellwick::cli
