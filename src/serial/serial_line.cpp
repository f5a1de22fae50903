#include "serial/serial_line.h"

#include <fcntl.h>
#include <grp.h>
#include <linux/serial.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace tellwick {
namespace {

constexpr speed_t kLineSpeed = B115200;

int CloseKeepingErrno(int fd, const PortSystemCalls& calls) {
    const int saved = errno;
    ::ioctl(fd, TIOCNXCL);
    calls.close_port(fd);
    errno = saved;
    return -1;
}

// USB serial adapters otherwise hold received bytes for up to 16 ms, which in a transfer
// with one acknowledgement per block adds most of a block's time again. Drivers without
// the setting refuse it; that changes nothing.
void RequestLowLatency(int fd) {
    serial_struct serial{};
    if (::ioctl(fd, TIOCGSERIAL, &serial) != 0)
        return;
    if (serial.flags & ASYNC_LOW_LATENCY)
        return;
    serial.flags |= ASYNC_LOW_LATENCY;
    ::ioctl(fd, TIOCSSERIAL, &serial);
}

bool LineIsAsSet(const termios& t) {
    return cfgetispeed(&t) == kLineSpeed && cfgetospeed(&t) == kLineSpeed &&
           (t.c_cflag & CSIZE) == CS8 && !(t.c_cflag & (PARENB | CSTOPB)) &&
           !(t.c_lflag & (ICANON | ECHO)) && !(t.c_iflag & (IXON | IXOFF));
}

std::string Reason(int error) {
    return std::strerror(error);
}

}  // namespace

std::optional<OpenFailure> ConfigureRawLine(int fd, const PortSystemCalls& calls) {
    termios t{};
    if (::tcgetattr(fd, &t) != 0)
        return OpenFailure{OpenStep::Configure, errno};

    // Raw bytes both ways. XON (0x11) and XOFF (0x13) are ordinary bytes of the protocol, so
    // software flow control is off in both directions.
    t.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF |
                   IXANY | INPCK | IMAXBEL);
    t.c_oflag &= ~OPOST;
    t.c_lflag &= ~(ECHO | ECHONL | ECHOE | ECHOK | ICANON | ISIG | IEXTEN);
    // 8N1; CRTSCTS stays as the port had it.
    t.c_cflag &= ~(CSIZE | PARENB | CSTOPB);
    t.c_cflag |= CS8 | CLOCAL | CREAD;
    // Reads return at once with what is queued.
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    cfsetispeed(&t, kLineSpeed);
    cfsetospeed(&t, kLineSpeed);
    if (calls.set_line(fd, TCSANOW, &t) != 0)
        return OpenFailure{OpenStep::Configure, errno};

    // tcsetattr() succeeds when any of the settings took; a port at another speed is no use.
    termios now{};
    if (::tcgetattr(fd, &now) != 0)
        return OpenFailure{OpenStep::Configure, errno};
    if (!LineIsAsSet(now))
        return OpenFailure{OpenStep::SettingsLost, 0};

    RequestLowLatency(fd);
    return std::nullopt;
}

OpenedLine OpenSerialLine(const std::string& path, const PortSystemCalls& calls) {
    if (path.empty())
        return {-1, OpenFailure{OpenStep::NoName, 0}};

    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return {-1, OpenFailure{OpenStep::Open, errno}};

    if (!::isatty(fd)) {
        calls.close_port(fd);
        return {-1, OpenFailure{OpenStep::NotATerminal, 0}};
    }
    // TIOCEXCL keeps other programs from opening the port, but not root; the lock also
    // answers another open that asks for it, root or not.
    if (::ioctl(fd, TIOCEXCL) != 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const OpenFailure failure{OpenStep::Exclusive, errno};
        CloseKeepingErrno(fd, calls);
        return {-1, failure};
    }
    if (auto failure = ConfigureRawLine(fd, calls)) {
        CloseKeepingErrno(fd, calls);
        return {-1, failure};
    }
    return {fd, std::nullopt};
}

std::string OpenFailureDetail(std::string_view path, const OpenFailure& failure,
                              std::string_view owner_group) {
    const std::string name(path);
    switch (failure.step) {
        case OpenStep::NoName:
            return "No serial port was named.";
        case OpenStep::Open:
            if (failure.error == EACCES || failure.error == EPERM) {
                const std::string group =
                    owner_group.empty() || owner_group == "root"
                        ? std::string("the group that owns the device (usually dialout)")
                        : "the group " + std::string(owner_group) + ", which owns the device";
                return name + ": " + Reason(failure.error) + ". Ask to be added to " + group +
                       ", then log in again.";
            }
            if (failure.error == EBUSY)
                return name + " is in use by another program.";
            return name + ": " + Reason(failure.error) + ".";
        case OpenStep::NotATerminal:
            return name + " is not a serial port.";
        case OpenStep::Exclusive:
            if (failure.error == EWOULDBLOCK || failure.error == EBUSY) {
                return name + " is in use by another program.";
            }
            return name + " cannot be held for exclusive use: " + Reason(failure.error) + ".";
        case OpenStep::Configure:
            return name + " refused the line settings 115200 baud 8N1: " + Reason(failure.error) +
                   ".";
        case OpenStep::SettingsLost:
            return name + " did not take the line settings 115200 baud 8N1.";
    }
    return name;
}

std::string DeviceOwnerGroup(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return {};
    group entry{};
    group* found = nullptr;
    std::vector<char> buffer(4096);
    if (::getgrgid_r(st.st_gid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found) {
        return {};
    }
    return found->gr_name;
}

std::optional<int> QueuedInputBytes(int fd) {
    int count = 0;
    if (::ioctl(fd, FIONREAD, &count) != 0)
        return std::nullopt;
    return count;
}

std::optional<int> QueuedOutputBytes(int fd) {
    int count = 0;
    if (::ioctl(fd, TIOCOUTQ, &count) != 0)
        return std::nullopt;
    return count;
}

const PortSystemCalls& RealPortSystemCalls() {
    static const PortSystemCalls calls{::close, ::tcsetattr};
    return calls;
}

}  // namespace tellwick
