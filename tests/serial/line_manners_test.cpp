// What the tool leaves on a port: the exclusive claim of another holder, the line settings
// and the driver's low-latency mode as they were before the open, and its own terminal
// untouched.
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <sstream>

#include "engine/failure_text.h"
#include "link_fixture.h"
#include "support/terminal_probe.h"

namespace tellwick::testing {
namespace {

// The settings that a close must give back, in one line for readable failures.
std::string Settings(int fd) {
    termios t{};
    if (::tcgetattr(fd, &t) != 0)
        return "tcgetattr failed";
    std::ostringstream out;
    out << std::hex << "ispeed " << cfgetispeed(&t) << " ospeed " << cfgetospeed(&t) << " iflag "
        << t.c_iflag << " oflag " << t.c_oflag << " cflag " << t.c_cflag << " lflag " << t.c_lflag
        << " min " << int{t.c_cc[VMIN]} << " time " << int{t.c_cc[VTIME]};
    return out.str();
}

TEST_F(LinkTest, ARefusedOpenLeavesTheHoldersExclusiveClaim) {
    OpenOnPty();
    ASSERT_TRUE(ExclusiveFlag(pty.terminal()));
    RecordingBridge other_bridge;
    FrameParser other_parser(handlers);
    SerialLink other(other_bridge, other_parser);
    other_bridge.port_text = pty.path();

    other.OpenPort();  // as root the open() itself passes TIOCEXCL; the lock refuses it

    ASSERT_FALSE(other.IsOpen());
    EXPECT_TRUE(ExclusiveFlag(pty.terminal())) << "the refused open cleared the holder's claim";
    ASSERT_TRUE(link.ClosePort());
    EXPECT_FALSE(ExclusiveFlag(pty.terminal())) << "the holder gives back the claim it made";
}

TEST_F(LinkTest, AClaimThatAnotherProgramMadeIsLeftInPlace) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can open a terminal that another program holds exclusively";
    ASSERT_EQ(::ioctl(pty.terminal(), TIOCEXCL), 0);
    OpenOnPty();
    ASSERT_TRUE(link.ClosePort());
    EXPECT_TRUE(ExclusiveFlag(pty.terminal()));
    ::ioctl(pty.terminal(), TIOCNXCL);
}

// Accepts the line settings but keeps another speed whenever 115200 is asked for, so that
// the open fails after it has changed the line.
int SpeedNotTaken(int fd, int when, const termios* wanted) {
    termios t = *wanted;
    if (cfgetospeed(&t) == B115200)
        cfsetspeed(&t, B9600);
    return ::tcsetattr(fd, when, &t);
}

struct LineBefore {
    const char* label;
    void (*change)(termios&);
};

void PrintTo(const LineBefore& c, std::ostream* os) {
    *os << c.label;
}

class LineGivenBack : public LinkTest, public ::testing::WithParamInterface<LineBefore> {};

TEST_P(LineGivenBack, AfterCloseReleaseAndAFailedOpen) {
    termios t{};
    ASSERT_EQ(::tcgetattr(pty.terminal(), &t), 0);
    GetParam().change(t);
    ASSERT_EQ(::tcsetattr(pty.terminal(), TCSANOW, &t), 0);
    const std::string before = Settings(pty.terminal());

    const std::pair<const char*, std::function<void()>> ends[] = {
        {"Close", [&] { ASSERT_TRUE(link.ClosePort()); }},
        {"Release", [&] { link.Release(); }},
    };
    for (const auto& [name, end] : ends) {
        SCOPED_TRACE(name);
        OpenOnPty();
        ASSERT_NE(Settings(pty.terminal()), before) << "the open changed nothing to give back";
        end();
        EXPECT_EQ(Settings(pty.terminal()), before);
    }

    SCOPED_TRACE("failed open");
    SetSystemCalls(link, {::close, SpeedNotTaken});
    bridge.port_text = pty.path();
    link.OpenPort();
    ASSERT_FALSE(link.IsOpen());
    EXPECT_EQ(Settings(pty.terminal()), before);
}

INSTANTIATE_TEST_SUITE_P(Settings, LineGivenBack,
                         ::testing::Values(LineBefore{"other_speed",
                                                      [](termios& t) { cfsetspeed(&t, B9600); }},
                                           LineBefore{"canonical_with_echo",
                                                      [](termios& t) {
                                                          t.c_lflag |= ICANON | ECHO | ECHOE |
                                                                       ECHOK | ISIG | IEXTEN;
                                                          t.c_iflag |= ICRNL | IXON;
                                                          t.c_oflag |= OPOST | ONLCR;
                                                          t.c_cc[VMIN] = 1;
                                                      }},
                                           LineBefore{"seven_bits_even_parity_two_stop_bits",
                                                      [](termios& t) {
                                                          t.c_cflag &= ~CSIZE;
                                                          t.c_cflag |= CS7 | PARENB | CSTOPB;
                                                          cfsetspeed(&t, B2400);
                                                      }}),
                         [](const auto& info) { return std::string(info.param.label); });

// A driver with the low-latency setting, which a pseudo-terminal does not have.
struct FakeSerialDriver {
    static inline bool has_setting = true;
    static inline int flags = 0;
    static inline int changes = 0;
    static int Get(int, serial_struct* info) {
        if (!has_setting) {
            errno = ENOTTY;
            return -1;
        }
        *info = {};
        info->flags = flags;
        return 0;
    }
    static int Set(int, const serial_struct* info) {
        ++changes;
        flags = info->flags;
        return 0;
    }
};

struct LatencyCase {
    const char* label;
    bool has_setting;
    int flags_before;
    int flags_while_open;
    int changes;  // made by open and close together
};

TEST_F(LinkTest, LowLatencyOnlyWhileTheToolHasThePort) {
    const LatencyCase cases[] = {
        {"off before: on while open, off again after", true, 0, ASYNC_LOW_LATENCY, 2},
        {"on before: left as it was", true, ASYNC_LOW_LATENCY, ASYNC_LOW_LATENCY, 0},
        {"driver without the setting", false, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        FakeSerialDriver::has_setting = c.has_setting;
        FakeSerialDriver::flags = c.flags_before;
        FakeSerialDriver::changes = 0;
        SetSystemCalls(link, {::close, ::tcsetattr, FakeSerialDriver::Get, FakeSerialDriver::Set});
        OpenOnPty();
        EXPECT_EQ(FakeSerialDriver::flags, c.flags_while_open);
        ASSERT_TRUE(link.ClosePort());
        EXPECT_EQ(FakeSerialDriver::flags, c.flags_before);
        EXPECT_EQ(FakeSerialDriver::changes, c.changes);
    }
}

// Runs `body` in a child process that leads a session of its own with the pseudo-terminal as
// its controlling terminal, as a tool started from that terminal would be; returns what the
// body returned. Meaningful whether or not the test itself has a controlling terminal.
std::string InSessionOf(const PtyPair& pty, const std::function<std::string()>& body) {
    int out[2];
    if (::pipe(out) != 0)
        return "pipe failed";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(out[0]);
        std::string result = "could not take the terminal";
        if (::setsid() >= 0 && ::ioctl(pty.terminal(), TIOCSCTTY, 0) == 0)
            result = body();
        const ssize_t written = ::write(out[1], result.data(), result.size());
        ::_exit(written == static_cast<ssize_t>(result.size()) ? 0 : 1);
    }
    ::close(out[1]);
    std::string result;
    char buffer[512];
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) result.append(buffer, n);
    ::close(out[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return result;
}

TEST_F(LinkTest, TheToolsOwnTerminalIsRefusedAndLeftAlone) {
    const std::string before = Settings(pty.terminal());
    for (const std::string& text : {std::string("/dev/tty"), pty.path()}) {
        SCOPED_TRACE(text);
        const std::string seen = InSessionOf(pty, [&] {
            RecordingBridge child_bridge;
            RecordingHandlers child_handlers;
            FrameParser child_parser(child_handlers);
            SerialLink child_link(child_bridge, child_parser);
            child_bridge.port_text = text;
            const PortResult opened = child_link.OpenPort();
            // Were it open, this would reach the line.
            child_link.Transmit(std::vector<std::uint8_t>{0xAA, 0xBB, 0x88, 0x01, 0x00, 0x98});
            const auto& failure = opened.failure;
            return std::string(child_link.IsOpen() ? "open" : "refused") + " | " +
                   (failure && failure->kind == PortFailureKind::OwnTerminal
                        ? FailureTitle(*failure) + " | " + FailureDetail(*failure)
                        : std::string("no own-terminal failure"));
        });

        EXPECT_EQ(seen, "refused | Fail to open serial port! | " + text +
                            " is the terminal this program runs in, not a serial port; nothing "
                            "was sent to it.");
        EXPECT_TRUE(pty.Receive(1, 100ms).empty()) << "something was written to the terminal";
        EXPECT_EQ(Settings(pty.terminal()), before);
        EXPECT_FALSE(ExclusiveFlag(pty.terminal()));
    }
}

}  // namespace
}  // namespace tellwick::testing
