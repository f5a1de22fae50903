// Opening and closing a port: what the user sees, the state left behind, and the line's
// settings.
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "engine/failure_text.h"
#include "link_fixture.h"
#include "support/frames.h"

namespace tellwick::testing {
namespace {

using Ops = std::vector<std::string>;

TEST_F(LinkTest, OpenTakesANameUnderDevAndReportsInOrder) {
    bridge.port_text = pty.name();  // "pts/N"
    link.OpenPort();

    ASSERT_TRUE(link.IsOpen()) << Messages();
    EXPECT_EQ(link.port_path(), pty.path());
    EXPECT_EQ(OpsSince(), (Ops{"GetPortText()", "SetStatusText(Open serial port)",
                               "ApplyControls(PortOpened)"}));
}

TEST_F(LinkTest, LineIsRawAt115200AfterOpen) {
    // Start from a cooked, slow line with software flow control and RTS/CTS.
    termios before{};
    ASSERT_EQ(tcgetattr(pty.terminal(), &before), 0);
    before.c_iflag |= IXON | IXOFF | IXANY | ICRNL | INLCR;
    before.c_oflag |= OPOST | ONLCR;
    before.c_lflag |= ICANON | ECHO | ISIG | IEXTEN;
    before.c_cflag |= CSTOPB | CRTSCTS;
    before.c_cc[VMIN] = 1;
    before.c_cc[VTIME] = 5;
    cfsetspeed(&before, B9600);
    ASSERT_EQ(tcsetattr(pty.terminal(), TCSANOW, &before), 0);

    OpenOnPty();

    termios t{};
    ASSERT_EQ(tcgetattr(pty.terminal(), &t), 0);
    EXPECT_EQ(cfgetispeed(&t), B115200);
    EXPECT_EQ(cfgetospeed(&t), B115200);
    EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB), 0u);
    EXPECT_EQ(t.c_cflag & (CLOCAL | CREAD), static_cast<tcflag_t>(CLOCAL | CREAD));
    EXPECT_NE(t.c_cflag & CRTSCTS, 0u) << "hardware flow control stays as the port had it";
    EXPECT_EQ(t.c_iflag & (IXON | IXOFF | IXANY | ICRNL | INLCR | IGNCR | ISTRIP), 0u);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    EXPECT_EQ(t.c_cc[VMIN], 0);
    EXPECT_EQ(t.c_cc[VTIME], 0);
}

TEST_F(LinkTest, ControlBytesCrossTheLineUnchanged) {
    LineRecorder recorder;
    link.SetObserver(&recorder);
    OpenOnPty();
    // XON, XOFF, CR, LF, ^C, ^Z, ^D, DEL, NUL: any of them would be eaten or changed by a
    // line that is not raw.
    const std::vector<std::uint8_t> bytes = {0x11, 0x13, 0x0D, 0x0A, 0x03,
                                             0x1A, 0x04, 0x7F, 0x00, 0xFF};

    EXPECT_EQ(link.Transmit(bytes).written, bytes.size());
    EXPECT_EQ(Hex(pty.Receive(bytes.size(), 5s)), Hex(bytes));
    EXPECT_TRUE(pty.Receive(1, 50ms).empty());

    pty.Send(bytes);
    WaitFor([&] { return recorder.received().size() >= bytes.size(); }, 5s);
    EXPECT_EQ(Hex(recorder.received()), Hex(bytes));
}

TEST_F(LinkTest, OpenFlushesWhatTheLineHeldBefore) {
    termios raw{};
    ASSERT_EQ(tcgetattr(pty.terminal(), &raw), 0);
    cfmakeraw(&raw);
    ASSERT_EQ(tcsetattr(pty.terminal(), TCSANOW, &raw), 0);
    std::vector<std::string> stale_calls;
    pty.Send(NumberedReplies(1, &stale_calls));
    ASSERT_TRUE(pty.WaitQueuedAtTerminal(10, 2s));

    OpenOnPty();
    std::vector<std::string> expected;
    const auto all = NumberedReplies(2, &expected);
    pty.Send(std::vector<std::uint8_t>(all.begin() + 10, all.end()));  // reply number 1 only

    // A reply the line held from before would have come ahead of this one.
    ASSERT_TRUE(WaitForHandlerCalls(1, 5s));
    EXPECT_EQ(handlers.calls(), std::vector<std::string>{expected[1]});
}

// A reply that Close cut off halfway was the last conversation's: once the port is open again,
// its rest must not take the first reply's bytes.
TEST_F(LinkTest, AFrameCutOffByCloseTakesNothingFromTheNextOpen) {
    LineRecorder recorder;
    link.SetObserver(&recorder);
    OpenOnPty();
    const auto version = StandardFrame(0x0F, {0x88, 0x01, 0x02, 0x0A});
    pty.Send(std::vector<std::uint8_t>(version.begin(), version.begin() + 6));
    ASSERT_TRUE(WaitFor([&] { return recorder.received().size() >= 6; }, 5s));
    link.ClosePort();

    OpenOnPty();
    pty.Send(version);
    pty.Send(StandardFrame(0x07, {}));
    ASSERT_TRUE(WaitForHandlerCalls(2, 5s)) << ::testing::PrintToString(handlers.calls());
    EXPECT_EQ(handlers.calls(), (std::vector<std::string>{"Version:88 01 02 0A", "Done"}));
}

struct BadPort {
    std::string label;
    std::string text;
    PortFailureKind kind;
    int system_code;
    std::string detail;
};

TEST_F(LinkTest, OpenRefusesWhatIsNoUsablePort) {
    const auto file = std::filesystem::path(::testing::TempDir()) / "tellwick-not-a-port.bin";
    std::ofstream(file) << "firmware";
    const std::vector<BadPort> cases = {
        {"missing path", "/dev/tellwick-no-such-port", PortFailureKind::NoSuchPort, ENOENT,
         "/dev/tellwick-no-such-port: No such file or directory."},
        {"missing name", "ttyTELLWICK9", PortFailureKind::NoSuchPort, ENOENT,
         "/dev/ttyTELLWICK9: No such file or directory."},
        {"regular file", file.string(), PortFailureKind::NotASerialPort, 0,
         file.string() + " is not a serial port."},
        {"device that is no terminal", "/dev/null", PortFailureKind::NotASerialPort, 0,
         "/dev/null is not a serial port."},
        {"empty text", "", PortFailureKind::NoName, 0, "No serial port was named."},
        {"blank text", "  ", PortFailureKind::NoName, 0, "No serial port was named."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        bridge.Clear();
        bridge.port_text = c.text;
        const PortResult opened = link.OpenPort();

        EXPECT_FALSE(link.IsOpen());
        // The link shows nothing itself: the failure is a value.
        EXPECT_EQ(OpsSince(), (Ops{"GetPortText()"}));
        ASSERT_TRUE(opened.failure);
        EXPECT_FALSE(opened);
        EXPECT_EQ(opened.failure->kind, c.kind);
        EXPECT_EQ(opened.failure->system_code, c.system_code);
        if (c.system_code != 0) {
            EXPECT_EQ(opened.failure->reason, std::strerror(c.system_code));
        }
        EXPECT_EQ(FailureTitle(*opened.failure), "Fail to open serial port!");
        EXPECT_EQ(FailureDetail(*opened.failure), c.detail);
    }
    std::filesystem::remove(file);
}

TEST_F(LinkTest, APortThatIsHeldIsRefusedEvenToRoot) {
    OpenOnPty();
    RecordingBridge other_bridge;
    FrameParser other_parser(handlers);
    SerialLink other(other_bridge, other_parser);
    other_bridge.port_text = pty.path();

    const PortResult refused = other.OpenPort();
    EXPECT_FALSE(other.IsOpen());
    ASSERT_TRUE(refused.failure);
    EXPECT_EQ(refused.failure->kind, PortFailureKind::InUse);
    EXPECT_EQ(refused.failure->port, pty.path());
    EXPECT_EQ(FailureDetail(*refused.failure), pty.path() + " is in use by another program.");
    EXPECT_TRUE(other_bridge.calls("ApplyControls").empty());

    // Once closed, the port is free again.
    ASSERT_TRUE(link.ClosePort());
    other.OpenPort();
    EXPECT_TRUE(other.IsOpen());
}

int RefuseSettings(int, int, const termios*) {
    errno = EINVAL;
    return -1;
}
// Accepts the call but leaves the line at another speed, as tcsetattr() may when only some
// of the settings took.
int KeepOtherSpeed(int fd, int when, const termios* wanted) {
    termios t = *wanted;
    cfsetspeed(&t, B9600);
    return ::tcsetattr(fd, when, &t);
}

struct SettingsFault {
    const char* label;
    int (*set_line)(int, int, const termios*);
    const char* reason;
};

TEST_F(LinkTest, ALineThatCannotBeConfiguredDoesNotCountAsOpen) {
    const SettingsFault faults[] = {
        {"refused", RefuseSettings,
         " refused the line settings 115200 baud 8N1: Invalid argument."},
        {"speed not taken", KeepOtherSpeed, " did not take the line settings 115200 baud 8N1."},
    };
    for (const auto& f : faults) {
        SCOPED_TRACE(f.label);
        bridge.Clear();
        SetSystemCalls(link, {::close, f.set_line});
        bridge.port_text = pty.path();
        const PortResult opened = link.OpenPort();

        EXPECT_FALSE(link.IsOpen());
        EXPECT_EQ(OpsSince(), (Ops{"GetPortText()"}));
        ASSERT_TRUE(opened.failure);
        EXPECT_EQ(opened.failure->port, pty.path());
        EXPECT_EQ(FailureDetail(*opened.failure), pty.path() + f.reason);
        EXPECT_EQ(link.Transmit(std::vector<std::uint8_t>{1, 2, 3}).end, WriteEnd::NoPort);
    }
    // The failed opens left the port closed and unlocked.
    RecordingBridge other_bridge;
    FrameParser other_parser(handlers);
    SerialLink other(other_bridge, other_parser);
    other_bridge.port_text = pty.path();
    other.OpenPort();
    EXPECT_TRUE(other.IsOpen());
}

TEST_F(LinkTest, CloseReportsInOrderAndFreesThePort) {
    OpenOnPty();
    const auto before = bridge.calls().size();

    EXPECT_TRUE(link.ClosePort());

    EXPECT_FALSE(link.IsOpen());
    EXPECT_EQ(OpsSince(before), (Ops{"SetStatusText(Close Serial Port)", "SetPercentText(0%)",
                                     "SetProgress(0)", "ApplyControls(PortClosed)"}));
    link.OpenPort();
    EXPECT_TRUE(link.IsOpen()) << Messages();
}

int CloseButFail(int fd) {
    ::close(fd);
    errno = EIO;
    return -1;
}

TEST_F(LinkTest, APortThatCannotBeClosedIsReportedAsAFailure) {
    SetSystemCalls(link, {CloseButFail, ::tcsetattr});
    OpenOnPty();
    const auto before = bridge.calls().size();

    const PortResult closed = link.ClosePort();

    EXPECT_EQ(OpsSince(before), Ops{});
    ASSERT_TRUE(closed.failure);
    EXPECT_EQ(closed.failure->kind, PortFailureKind::CloseFailed);
    EXPECT_EQ(closed.failure->port, pty.path());
    EXPECT_EQ(closed.failure->system_code, EIO);
    EXPECT_EQ(FailureTitle(*closed.failure), "Fail to close serial port!");
    EXPECT_EQ(FailureDetail(*closed.failure), pty.path() + ": Input/output error.");
    EXPECT_FALSE(link.IsOpen());
    EXPECT_EQ(link.Transmit(std::vector<std::uint8_t>{1}).end, WriteEnd::NoPort);
}

TEST_F(LinkTest, ReleaseClosesWithoutAWordToTheWindow) {
    OpenOnPty();
    const auto before = bridge.calls().size();

    link.Release();

    EXPECT_FALSE(link.IsOpen());
    EXPECT_EQ(bridge.calls().size(), before);
    link.OpenPort();
    EXPECT_TRUE(link.IsOpen()) << Messages();
}

}  // namespace
}  // namespace tellwick::testing
