#include "serial/posix/serial_line.h"

#include <fcntl.h>
#include <grp.h>
#include <linux/serial.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace tellwick {
namespace {

constexpr speed_t kLineSpeed = B115200;

// Character devices that are terminals of a user or of the system rather than ports: the
// process's controlling terminal under any name, and the system console.
constexpr unsigned kTtyAuxMajor = 5;
constexpr unsigned kCurrentTtyMinor = 0;  // /dev/tty
constexpr unsigned kConsoleMinor = 1;     // /dev/console

// /dev/tty and /dev/console are refused by their device numbers, whatever name leads to
// them, before anything is opened.
std::optional<OpenStep> ReservedTerminalStep(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISCHR(st.st_mode) ||
        major(st.st_rdev) != kTtyAuxMajor) {
        return std::nullopt;
    }
    if (minor(st.st_rdev) == kCurrentTtyMinor)
        return OpenStep::OwnTerminal;
    if (minor(st.st_rdev) == kConsoleMinor)
        return OpenStep::Console;
    return std::nullopt;
}

// The terminal is the controlling terminal of this process's session.
bool IsOwnTerminal(int fd) {
    pid_t session = 0;
    return ::ioctl(fd, TIOCGSID, &session) == 0 && session == ::getsid(0);
}

bool ExclusiveFlagIsSet(int fd) {
    int set = 0;
    return ::ioctl(fd, TIOCGEXCL, &set) == 0 && set != 0;
}

// Closes a line whose open failed, keeping the failure's errno.
void UndoOpen(int fd, const LineRestore& restore, const PortSystemCalls& calls) {
    const int saved = errno;
    CloseSerialLine(fd, restore, calls);
    errno = saved;
}

// USB serial adapters otherwise hold received bytes for up to 16 ms, which in a transfer
// with one acknowledgement per block adds most of a block's time again. Drivers without
// the setting refuse it; that changes nothing. True when this call switched it on.
bool RequestLowLatency(int fd, const PortSystemCalls& calls) {
    serial_struct serial{};
    if (calls.get_serial(fd, &serial) != 0)
        return false;
    if (serial.flags & ASYNC_LOW_LATENCY)
        return false;
    serial.flags |= ASYNC_LOW_LATENCY;
    return calls.set_serial(fd, &serial) == 0;
}

void GiveBackLowLatency(int fd, const PortSystemCalls& calls) {
    serial_struct serial{};
    if (calls.get_serial(fd, &serial) != 0)
        return;
    serial.flags &= ~ASYNC_LOW_LATENCY;
    calls.set_serial(fd, &serial);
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

    return std::nullopt;
}

OpenedLine OpenSerialLine(const std::string& path, const PortSystemCalls& calls) {
    if (path.empty())
        return {-1, {}, OpenFailure{OpenStep::NoName, 0}};
    if (const auto reserved = ReservedTerminalStep(path))
        return {-1, {}, OpenFailure{*reserved, 0}};

    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return {-1, {}, OpenFailure{OpenStep::Open, errno}};

    LineRestore restore;
    const auto fail = [&](OpenStep step, int error) -> OpenedLine {
        UndoOpen(fd, restore, calls);
        return {-1, {}, OpenFailure{step, error}};
    };
    if (!::isatty(fd))
        return fail(OpenStep::NotATerminal, 0);
    if (IsOwnTerminal(fd))
        return fail(OpenStep::OwnTerminal, 0);
    // The lock first: it answers another open that asks for it, root or not, and an open
    // that loses it has changed nothing on the line. TIOCEXCL belongs to the terminal, not
    // to this descriptor, so it is set, and later cleared, only by the open that found it
    // clear; it keeps other programs out, but not root.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
        return fail(OpenStep::Exclusive, errno);
    if (!ExclusiveFlagIsSet(fd)) {
        if (::ioctl(fd, TIOCEXCL) != 0)
            return fail(OpenStep::Exclusive, errno);
        restore.set_exclusive = true;
    }
    termios before{};
    if (::tcgetattr(fd, &before) != 0)
        return fail(OpenStep::Configure, errno);
    restore.settings = before;
    if (auto failure = ConfigureRawLine(fd, calls))
        return fail(failure->step, failure->error);
    restore.set_low_latency = RequestLowLatency(fd, calls);
    return {fd, restore, std::nullopt};
}

int CloseSerialLine(int fd, const LineRestore& restore, const PortSystemCalls& calls) {
    // Each step is worth trying even if one before it failed: a line that has gone answers
    // none of them, and the close still releases the descriptor.
    if (restore.settings)
        calls.set_line(fd, TCSANOW, &*restore.settings);
    if (restore.set_low_latency)
        GiveBackLowLatency(fd, calls);
    if (restore.set_exclusive)
        ::ioctl(fd, TIOCNXCL);
    return calls.close_port(fd);
}

PortFailure OpenPortFailure(std::string_view path, const OpenFailure& failure,
                            std::string_view owner_group) {
    PortFailure out{PortFailureKind::OpenRefused,
                    std::string(path),
                    failure.error,
                    failure.error != 0 ? Reason(failure.error) : std::string(),
                    std::string(),
                    {}};
    switch (failure.step) {
        case OpenStep::NoName:
            out.kind = PortFailureKind::NoName;
            break;
        case OpenStep::Open:
            if (failure.error == EACCES || failure.error == EPERM) {
                out.kind = PortFailureKind::AccessDenied;
                out.owner_group = std::string(owner_group);
            } else if (failure.error == EBUSY) {
                out.kind = PortFailureKind::InUse;
            } else if (failure.error == ENOENT) {
                out.kind = PortFailureKind::NoSuchPort;
            }
            break;
        case OpenStep::NotATerminal:
            out.kind = PortFailureKind::NotASerialPort;
            break;
        case OpenStep::OwnTerminal:
            out.kind = PortFailureKind::OwnTerminal;
            break;
        case OpenStep::Console:
            out.kind = PortFailureKind::Console;
            break;
        case OpenStep::Exclusive:
            out.kind = failure.error == EWOULDBLOCK || failure.error == EBUSY
                           ? PortFailureKind::InUse
                           : PortFailureKind::NotExclusive;
            break;
        case OpenStep::Configure:
            out.kind = PortFailureKind::SettingsRefused;
            break;
        case OpenStep::SettingsLost:
            out.kind = PortFailureKind::SettingsLost;
            break;
    }
    return out;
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

int QueuedOutput(int fd) {
    int count = 0;
    return ::ioctl(fd, TIOCOUTQ, &count) == 0 ? count : -1;
}

int GetSerialInfo(int fd, serial_struct* info) {
    return ::ioctl(fd, TIOCGSERIAL, info);
}

int SetSerialInfo(int fd, const serial_struct* info) {
    return ::ioctl(fd, TIOCSSERIAL, info);
}

const PortSystemCalls& RealPortSystemCalls() {
    static const PortSystemCalls calls{::close, ::tcsetattr, GetSerialInfo, SetSerialInfo,
                                       QueuedOutput};
    return calls;
}

}  // namespace tellwick
