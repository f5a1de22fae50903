#include "devsim/pseudo_terminal.h"

#include <fcntl.h>
#include <pty.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace tellwick::devsim {
namespace {

std::runtime_error SystemError(const std::string& what) {
    return std::runtime_error(what + ": " + std::strerror(errno));
}

}  // namespace

PseudoTerminal::PseudoTerminal(const std::string& link_path) {
    char name[256] = {};
    if (openpty(&master_, &slave_, name, nullptr, nullptr) != 0) {
        throw SystemError("cannot open a pseudo-terminal");
    }
    path_ = name;
    fcntl(master_, F_SETFD, FD_CLOEXEC);
    fcntl(slave_, F_SETFD, FD_CLOEXEC);
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    termios raw{};
    if (tcgetattr(slave_, &raw) != 0) {
        const auto error = SystemError("cannot read the settings of " + path_);
        Close();
        throw error;
    }
    cfmakeraw(&raw);
    cfsetispeed(&raw, B115200);
    cfsetospeed(&raw, B115200);
    tcsetattr(slave_, TCSANOW, &raw);
    if (!link_path.empty()) {
        struct stat st {};
        if (lstat(link_path.c_str(), &st) == 0) {
            if (!S_ISLNK(st.st_mode)) {
                Close();
                throw std::runtime_error("cannot link " + link_path +
                                         ": it exists and is not a symbolic link");
            }
            unlink(link_path.c_str());
        }
        if (symlink(path_.c_str(), link_path.c_str()) != 0) {
            const auto error = SystemError("cannot link " + link_path + " to " + path_);
            Close();
            throw error;
        }
        link_path_ = link_path;
    }
}

PseudoTerminal::~PseudoTerminal() {
    Close();
}

void PseudoTerminal::HoldHostOutput() {
    if (slave_ >= 0)
        tcflow(slave_, TCOOFF);
}

void PseudoTerminal::Close() {
    if (!link_path_.empty()) {
        unlink(link_path_.c_str());
        link_path_.clear();
    }
    if (slave_ >= 0)
        close(slave_);
    if (master_ >= 0)
        close(master_);
    slave_ = master_ = -1;
}

}  // namespace tellwick::devsim
