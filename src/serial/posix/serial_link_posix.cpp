// The serial link on a POSIX terminal: termios settings, a poll on the descriptor with an
// event to wake it, and writes that never block.
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "core/window_bridge.h"
#include "core/worker_stop.h"
#include "protocol/frame_parser.h"
#include "serial/line_timing.h"
#include "serial/port_enumeration.h"
#include "serial/posix/line_readiness.h"
#include "serial/posix/port_system_calls.h"
#include "serial/posix/serial_line.h"
#include "serial/posix/serial_link_posix.h"
#include "serial/posix/wake_event.h"
#include "serial/serial_link.h"

namespace tellwick {
namespace {

using namespace std::chrono_literals;

// A writer waiting for room in the output queue looks again this often; its stop wakes it
// at once through the writer's wake event.
constexpr int kWriterWaitMs = 10;
constexpr short kLineGone = POLLHUP | POLLERR | POLLNVAL;
// Bytes that arrived before a hang-up are still handed over; the line discipline holds at
// most a few chunks of them.
constexpr int kMostChunksAfterHangUp = 64;

}  // namespace

struct SerialLink::Port {
    PortSystemCalls calls = RealPortSystemCalls();
    LineRestore restore;  // what the open changed; given back on close
    std::atomic<int> fd{-1};
    WakeEvent receive_wake;  // ends the receive thread's poll at once on a stop
    WakeEvent writer_wake;   // ends a writer's wait for room at once on its stop

    // The descriptor, which the link no longer holds; not while a write is in progress.
    int Take(WriterTurn& turn) {
        const WriterTurn::Hold hold(turn);
        return fd.exchange(-1);
    }
    bool WaitWritable(WriteWait& wait);
    void WaitUntilSent(WriteWait& wait);
};

void SetSystemCalls(SerialLink& link, const PortSystemCalls& calls) {
    link.port().calls = calls;
}

std::unique_ptr<SerialLink::Port, SerialLink::PortDeleter> SerialLink::MakePort() {
    return std::unique_ptr<Port, PortDeleter>(new Port);
}

void SerialLink::PortDeleter::operator()(Port* port) const {
    delete port;
}

bool SerialLink::IsOpen() const {
    return port_->fd.load() >= 0;
}

// A Linux terminal keeps no error state to clear: a byte received with a framing or parity
// error reaches the stream like any other, and an overrun only loses bytes.
void SerialLink::ClearLineErrors() {}

PortResult SerialLink::OpenPort() {
    if (IsOpen())
        return {};
    const std::string path = PortPathFromText(bridge_.GetPortText());
    const OpenedLine line = OpenSerialLine(path, port_->calls);
    if (line.failure) {
        const bool denied = line.failure->step == OpenStep::Open &&
                            (line.failure->error == EACCES || line.failure->error == EPERM);
        return {OpenPortFailure(path, *line.failure, denied ? DeviceOwnerGroup(path) : "")};
    }
    path_ = path;
    port_->restore = line.restore;
    port_->fd.store(line.fd);
    ReportOpened();
    // Whatever the line carried before the tool listened is not part of this conversation.
    ::tcflush(line.fd, TCIOFLUSH);
    port_->receive_wake.Clear();
    StartReceiveThread();
    return {};
}

SerialLink::Closing SerialLink::CloseLine() {
    const int fd = port_->Take(writer_turn_);
    if (fd < 0)
        return {};
    // A frame the line has not taken (hardware flow control holding it) would keep the close
    // waiting for it in the driver, up to half a minute on a serial port.
    if (port_->calls.queued_output(fd) > 0)
        ::tcflush(fd, TCOFLUSH);
    // Linux releases the descriptor even when close() reports an error, so the port counts
    // as closed either way; the error still means the line may not have been left sound.
    if (CloseSerialLine(fd, port_->restore, port_->calls) != 0)
        return {true, CloseError{errno, std::strerror(errno)}};
    return {true, std::nullopt};
}

std::size_t SerialLink::WriteCopy(std::size_t length, WriteWait& wait) {
    const int fd = port_->fd.load();
    std::size_t done = 0;
    while (done < length) {
        const ssize_t n = ::write(fd, transmit_copy_ + done, length - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!port_->WaitWritable(wait))
                break;
        } else {
            break;
        }
    }
    return done;
}

void SerialLink::WaitUntilSent(WriteWait& wait) {
    port_->WaitUntilSent(wait);
}

std::optional<int> SerialLink::WaitingOutputBytes() {
    const int fd = port_->fd.load();
    if (fd < 0)
        return std::nullopt;
    const int count = port_->calls.queued_output(fd);
    return count < 0 ? std::nullopt : std::optional<int>(count);
}

void SerialLink::DropUnsentOutput() {
    ::tcflush(port_->fd.load(), TCOFLUSH);
}

bool SerialLink::Port::WaitWritable(WriteWait& wait) {
    // Only a writer that finds the queue full waits on the wake event; a frame that fits
    // costs neither the event nor a stop callback.
    writer_wake.Clear();
    std::stop_callback wake(wait.stop, [this] { writer_wake.Signal(); });
    while (!wait.Ended()) {
        pollfd fds[] = {{fd.load(), POLLOUT, 0}, {writer_wake.fd(), POLLIN, 0}};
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
//
// The first look usually finds the queue empty (a pseudo-terminal, a driver with a deep FIFO).
// Otherwise each wait lasts as long as the bytes still queued take on the wire, so that a
// line that moves drains in one or two waits, not a poll loop; the bound still ends a held one.
void SerialLink::Port::WaitUntilSent(WriteWait& wait) {
    while (!wait.Ended()) {
        const int pending = calls.queued_output(fd.load());
        if (pending <= 0)
            return;
        const auto step = std::clamp<Clock::Duration>(line_timing::kByteTime * pending, 1ms,
                                                      std::max<Clock::Duration>(wait.Left(), 1ms));
        if (!PauseUnlessStopped(step, wait.stop))
            return;
    }
}

bool SerialLink::ReceiveUntilStoppedOrLost(std::stop_token stop) {
    std::stop_callback wake(stop, [this] { port_->receive_wake.Signal(); });
    LineReadiness readiness(port_->fd.load(), port_->receive_wake.fd());
    bool lost = false;
    // One wake-up per arriving chunk: the wait ends when bytes arrive, the line goes or the
    // stop signals the wake event, and each wake-up reads at once.
    while (!lost && !stop.stop_requested()) {
        const LineReadiness::Woken woken = readiness.Wait();
        if (stop.stop_requested() || (!woken.readable && !woken.gone))
            continue;
        // A reply handler's pause still owed ends before anything more is read.
        if (!SettleOwedPause())
            continue;
        std::uint32_t fed = 0;
        if (woken.gone) {
            for (int i = 0; i < kMostChunksAfterHangUp && !stop.stop_requested(); ++i) {
                if (ReadAvailable(fed) == ReadResult::PortLost || fed == 0)
                    break;
            }
            lost = true;
        } else {
            lost = ReadAvailable(fed) == ReadResult::PortLost;
        }
    }
    return lost;
}

SerialLink::ReadResult SerialLink::ReadAvailable(std::uint32_t& fed) {
    fed = 0;
    const int fd = port_->fd.load();
    // A read that does not block, into the fixed buffer: bytes beyond it stay queued for the
    // next pass, which the poll starts at once.
    ssize_t got;
    do {
        got = ::read(fd, read_buffer_, sizeof read_buffer_);
    } while (got < 0 && errno == EINTR);
    // With no minimum count and no read timer set, a terminal gives 0 when nothing is queued,
    // whether or not the descriptor blocks; a line that has gone shows in the poll instead.
    if (got == 0 || (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)))
        return ReadResult::Done;
    // An error other than an empty queue: the line has gone.
    if (got < 0)
        return ReadResult::PortLost;
    const std::span<const std::uint8_t> chunk(read_buffer_, static_cast<std::size_t>(got));
    Deliver(chunk);
    fed = static_cast<std::uint32_t>(got);
    return ReadResult::Done;
}

}  // namespace tellwick
