// A pseudo-terminal whose output is stopped as Ctrl-S stops it (XOFF): a program given its
// path as standard error is held in write() as soon as it writes there, until Resume. Nobody
// reads it before Resume either. Linux only; link with util.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <functional>
#include <stdexcept>
#include <string>

namespace tellwick::testing {

class StoppedTerminal {
public:
    StoppedTerminal() {
        termios raw{};
        cfmakeraw(&raw);  // no newline translation: the test sees the bytes written
        char name[PATH_MAX] = {};
        if (openpty(&master_, &slave_, name, &raw, nullptr) != 0)
            throw std::runtime_error("openpty");
        fcntl(master_, F_SETFD, FD_CLOEXEC);
        fcntl(slave_, F_SETFD, FD_CLOEXEC);
        path_ = name;
        if (tcflow(slave_, TCOOFF) != 0)
            throw std::runtime_error("tcflow(TCOOFF)");
    }
    ~StoppedTerminal() {
        close(slave_);
        close(master_);
    }
    StoppedTerminal(const StoppedTerminal&) = delete;
    StoppedTerminal& operator=(const StoppedTerminal&) = delete;

    const std::string& path() const { return path_; }
    // Ctrl-Q: the terminal takes output again.
    void Resume() {
        if (tcflow(slave_, TCOON) != 0)
            throw std::runtime_error("tcflow(TCOON)");
    }
    // Reads what reached the terminal until `pred` holds for all of it; false on time-out.
    bool ReadUntil(const std::function<bool(const std::string&)>& pred,
                   std::chrono::milliseconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!pred(text_)) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return false;
            pollfd p{master_, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(left.count())) <= 0)
                continue;
            char buffer[4096];
            const ssize_t n = read(master_, buffer, sizeof buffer);
            if (n > 0)
                text_.append(buffer, static_cast<std::size_t>(n));
        }
        return true;
    }
    const std::string& text() const { return text_; }

private:
    int master_ = -1;
    int slave_ = -1;
    std::string path_;
    std::string text_;
};

}  // namespace tellwick::testing
