#include "serial/serial_link.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "core/window_bridge.h"
#include "core/worker_stop.h"
#include "protocol/frame.h"
#include "protocol/frame_parser.h"
#include "serial/port_enumeration.h"
#include "serial/posix/serial_line.h"

namespace tellwick {
namespace {

using namespace std::chrono_literals;

constexpr auto kTransmitPause = 10ms;
constexpr auto kReceivePause = 1ms;
// The receive thread blocks until bytes arrive, the line goes or its stop: an open port with
// nothing to say costs no wake-ups.
constexpr int kReceiveWaitForever = -1;
// A writer waiting for room in the output queue looks again this often; its stop wakes it
// at once through the writer's wake event.
constexpr int kWriterWaitMs = 10;
// Ten bit times at 115200 baud.
constexpr auto kByteTime = 87us;
constexpr short kLineGone = POLLHUP | POLLERR | POLLNVAL;
// Bytes that arrived before a hang-up are still handed over; the line discipline holds at
// most a few chunks of them.
constexpr int kMostChunksAfterHangUp = 64;

}  // namespace

SerialLink::SerialLink(WindowBridge& bridge, FrameParser& parser, const Clock& clock)
    : bridge_(bridge), parser_(parser), clock_(clock), calls_(RealPortSystemCalls()) {}

SerialLink::~SerialLink() {
    Release();
}

bool SerialLink::IsOpen() const {
    return fd_.load() >= 0;
}

void SerialLink::SetPortLostHandler(std::function<void()> handler) {
    on_port_lost_ = std::move(handler);
}

void SerialLink::OpenPort() {
    if (IsOpen())
        return;
    const std::string path = PortPathFromText(bridge_.GetPortText());
    const OpenedLine line = OpenSerialLine(path, calls_);
    if (line.failure) {
        const bool denied = line.failure->step == OpenStep::Open &&
                            (line.failure->error == EACCES || line.failure->error == EPERM);
        bridge_.ShowMessage(
            "Fail to open serial port!", MessageIcon::NoIcon,
            OpenFailureDetail(path, *line.failure, denied ? DeviceOwnerGroup(path) : ""));
        return;
    }
    path_ = path;
    restore_ = line.restore;
    fd_.store(line.fd);
    bridge_.SetStatusText("Open serial port");
    bridge_.ApplyControls(ControlEvent::PortOpened);
    // Whatever the line carried before the tool listened is not part of this conversation.
    ::tcflush(line.fd, TCIOFLUSH);
    receive_wake_.Clear();
    receive_thread_ = std::jthread([this](std::stop_token stop) { ReceiveLoop(std::move(stop)); });
}

bool SerialLink::ClosePort() {
    StopReceiveThread();
    const int fd = TakePort();
    if (fd < 0)
        return true;
    // Linux releases the descriptor even when close() reports an error, so the port counts
    // as closed either way; the error still means the line may not have been left sound.
    if (CloseSerialLine(fd, restore_, calls_) != 0) {
        ReportCloseFailure(std::strerror(errno));
        return false;
    }
    ReportClosed();
    return true;
}

void SerialLink::Release() {
    StopReceiveThread();
    const int fd = TakePort();
    if (fd < 0)
        return;
    CloseSerialLine(fd, restore_, calls_);
}

void SerialLink::StopReceiveThread() {
    if (!receive_thread_.joinable())
        return;
    // The stop wakes the thread's poll and pause, and any pause or message box of a reply
    // handler running on it.
    receive_thread_.request_stop();
    receive_thread_.join();
}

int SerialLink::TakePort() {
    // Not while a write is in progress on the descriptor.
    std::lock_guard lock(write_mutex_);
    return fd_.exchange(-1);
}

std::uint32_t SerialLink::Transmit(std::span<const std::uint8_t> frame) {
    if (frame.empty() || frame.size() > kMaxFrameLength)
        return 0;
    const std::stop_token stop = CurrentStopToken();
    WriteWait wait{stop, std::nullopt};
    // A thread that nothing can stop is the window's: a line that takes no data must not hold
    // it for good, neither in its own write nor behind a worker's write that the line holds.
    // The line takes its bytes in real time whatever clock paces the protocol.
    if (!stop.stop_possible())
        wait.deadline = std::chrono::steady_clock::now() + WindowWriteBound(frame.size());
    std::size_t written = 0;
    {
        std::unique_lock lock(write_mutex_, std::defer_lock);
        if (!wait.deadline) {
            lock.lock();
        } else {
            // Looks again every millisecond: the turn is rarely taken for longer.
            while (!lock.try_lock() && !wait.Ended()) std::this_thread::sleep_for(1ms);
        }
        const int fd = lock.owns_lock() ? fd_.load() : -1;
        if (fd >= 0)
            written = WriteFrame(fd, frame, wait);
    }
    // Outside the writer's turn: the box waits for the user.
    if (wait.expired)
        ReportLineNotTaking(frame.size());
    return static_cast<std::uint32_t>(written);
}

// The writer's turn: the pause, the write, and the wait until the line has taken the frame.
std::size_t SerialLink::WriteFrame(int fd, std::span<const std::uint8_t> frame, WriteWait& wait) {
    std::copy(frame.begin(), frame.end(), transmit_copy_);
    // The pause lies inside the writer's turn, so frames of different threads stand at least
    // the pause apart on the line.
    if (!clock_.Pause(kTransmitPause, wait.stop))
        return 0;
    writer_wake_.Clear();
    std::stop_callback wake(wait.stop, [this] { writer_wake_.Signal(); });
    std::size_t written = WriteAll(fd, frame.size(), wait);
    if (written == frame.size())
        WaitUntilSent(fd, wait);
    if (wait.expired) {
        // What the driver still holds would go out whenever the line lets it, long after the
        // request was given up.
        ::tcflush(fd, TCOFLUSH);
        return 0;
    }
    if (observer_ && written > 0)
        observer_->OnSent({transmit_copy_, written});
    return written;
}

std::size_t SerialLink::WriteAll(int fd, std::size_t length, WriteWait& wait) {
    std::size_t done = 0;
    while (done < length) {
        const ssize_t n = ::write(fd, transmit_copy_ + done, length - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!WaitWritable(fd, wait))
                break;
        } else {
            break;
        }
    }
    return done;
}

bool SerialLink::WriteWait::Ended() {
    if (deadline && std::chrono::steady_clock::now() >= *deadline)
        expired = true;
    return expired || stop.stop_requested();
}

bool SerialLink::WaitWritable(int fd, WriteWait& wait) {
    while (!wait.Ended()) {
        pollfd fds[] = {{fd, POLLOUT, 0}, {writer_wake_.fd(), POLLIN, 0}};
        if (::poll(fds, 2, kWriterWaitMs) < 0 && errno != EINTR)
            return false;
        if (fds[0].revents & kLineGone)
            return false;
        if (fds[0].revents & POLLOUT)
            return true;
    }
    return false;
}

// Waits until the driver has sent every byte. tcdrain() would not do: it cannot be woken by
// a stop, and it blocks for good while hardware flow control holds the line. The line drains
// in real time whatever clock paces the protocol.
void SerialLink::WaitUntilSent(int fd, WriteWait& wait) {
    while (!wait.Ended()) {
        const auto pending = QueuedOutputBytes(fd);
        if (!pending || *pending <= 0)
            return;
        const auto step = std::clamp<Clock::Duration>(kByteTime * *pending, 1ms, 10ms);
        if (!PauseUnlessStopped(step, wait.stop))
            return;
    }
}

void SerialLink::ReceiveLoop(std::stop_token stop) {
    // Reply handlers run on this thread; their pauses and message boxes end on its stop.
    ScopedStopToken published(stop);
    std::stop_callback wake(stop, [this] { receive_wake_.Signal(); });
    const int fd = fd_.load();
    bool lost = false;
    while (!lost && !stop.stop_requested()) {
        if (!clock_.Pause(kReceivePause, stop))
            return;
        pollfd fds[] = {{fd, POLLIN, 0}, {receive_wake_.fd(), POLLIN, 0}};
        if (::poll(fds, 2, kReceiveWaitForever) <= 0 || stop.stop_requested())
            continue;
        const short events = fds[0].revents;
        std::uint32_t fed = 0;
        if (events & kLineGone) {
            for (int i = 0; i < kMostChunksAfterHangUp && !stop.stop_requested(); ++i) {
                if (ReadAvailable(fed) == ReadResult::PortLost || fed == 0)
                    break;
            }
            lost = true;
        } else if (events & POLLIN) {
            lost = ReadAvailable(fed) == ReadResult::PortLost;
        }
    }
    // The loop ends here and does not spin on a dead line; the owner closes the port.
    if (lost && !stop.stop_requested() && on_port_lost_)
        on_port_lost_();
}

SerialLink::ReadResult SerialLink::ReadAvailable(std::uint32_t& fed) {
    fed = 0;
    const int fd = fd_.load();
    const auto queued = QueuedInputBytes(fd);
    if (!queued)
        return ReadResult::PortLost;
    const auto n = std::min<std::size_t>(sizeof read_buffer_, static_cast<std::size_t>(*queued));
    if (n == 0)
        return ReadResult::Done;
    // Only what is read is taken; bytes beyond the chunk stay queued for the next pass.
    ssize_t got;
    do {
        got = ::read(fd, read_buffer_, n);
    } while (got < 0 && errno == EINTR);
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        return ReadResult::Done;
    // Bytes were queued, yet nothing can be read: the line has gone.
    if (got <= 0)
        return ReadResult::PortLost;
    const std::span<const std::uint8_t> chunk(read_buffer_, static_cast<std::size_t>(got));
    if (observer_)
        observer_->OnReceived(chunk);
    parser_.Feed(chunk);
    fed = static_cast<std::uint32_t>(got);
    return ReadResult::Done;
}

}  // namespace tellwick
