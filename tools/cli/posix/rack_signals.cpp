#include "port_rack.h"

#include <fcntl.h>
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

// One job's stand-in for the signalfd: a pipe that carries the same records.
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

int PortRack::RunAll(std::size_t count, WaitHandle signal_fd, const Job& job) {
    std::vector<SignalPipe> pipes(count);
    const int finished = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (finished < 0)
        throw std::system_error(errno, std::generic_category(), "eventfd");
    std::atomic<std::size_t> running{count};
    int signal = 0;
    {
        std::vector<std::jthread> threads;
        threads.reserve(count);
        for (std::size_t i = 0; i < count; ++i) {
            threads.emplace_back([&, i] {
                job(i, pipes[i].read_end());
                running.fetch_sub(1);
                const std::uint64_t one = 1;
                [[maybe_unused]] const auto n = write(finished, &one, sizeof one);
            });
        }
        while (running.load() > 0) {
            pollfd fds[2] = {{finished, POLLIN, 0}, {signal_fd, POLLIN, 0}};
            const nfds_t watched = signal_fd >= 0 ? 2 : 1;
            if (poll(fds, watched, -1) < 0 && errno != EINTR)
                break;  // the threads are still joined below
            if (fds[0].revents & POLLIN) {
                std::uint64_t value = 0;
                [[maybe_unused]] const auto n = read(finished, &value, sizeof value);
            }
            signalfd_siginfo info{};
            if (watched == 2 && (fds[1].revents & POLLIN) &&
                read(signal_fd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
                if (signal == 0)
                    signal = static_cast<int>(info.ssi_signo);
                for (const auto& pipe : pipes) pipe.Pass(info);
            }
        }
    }  // every job's thread is joined here
    close(finished);
    return signal;
}

}  // namespace tellwick::cli
