/*
 * Host-side helpers for the device tests. These build the protocol's request frames, open the
 * device's pseudo-terminal as a host would, and run a complete update against it. HostPort feeds
 * the bytes it reads into its FrameParser and hands out the parsed reply names one at a time
 * through NextReply. RunUpdate sends requests in protocol order and waits for each expected reply.
 * It follows BlockAck resend requests to pick the next block and returns every reply seen, or
 * "timeout" where one was missing.
 */
#include "host_side.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <random>
#include <stdexcept>

#include "protocol/commands.h"
#include "protocol/frame.h"
#include "support/hex.h"

namespace tellwick::devsim::testing {

using tellwick::testing::Hex;

Bytes ResetRequest() {
    return StandardFrame(command::kResetRequest, Bytes{kResetPayload});
}
Bytes SelectTarget(std::uint8_t target) {
    return StandardFrame(command::kSelectTarget, Bytes{target});
}
Bytes EraseRequest() {
    return StandardFrame(command::kEraseRequest, Bytes{kErasePayload});
}
Bytes EraseDoneAck() {
    return StandardFrame(command::kEraseDoneAck, kEraseDoneAckPayload);
}

Bytes ProgramHeader(std::uint32_t size) {
    // The image size, big-endian.
    const Bytes payload{static_cast<std::uint8_t>(size >> 24),
                        static_cast<std::uint8_t>(size >> 16), static_cast<std::uint8_t>(size >> 8),
                        static_cast<std::uint8_t>(size)};
    return StandardFrame(command::kProgramHeader, payload, true);
}

Bytes ProgramBlock(std::span<const std::uint8_t> image, std::uint16_t block) {
    // `block` must lie within the image. The last block carries only the bytes that remain.
    const std::size_t begin = std::size_t{block} * kBlockSize;
    const std::size_t length = std::min(kBlockSize, image.size() - begin);
    Bytes payload{static_cast<std::uint8_t>(block >> 8), static_cast<std::uint8_t>(block)};
    payload.insert(payload.end(), image.begin() + static_cast<long>(begin),
                   image.begin() + static_cast<long>(begin + length));
    return StandardFrame(command::kProgramBlock, payload, true);
}

Bytes VersionRequest() {
    return ShortFrame(command::kVersionRequest, Bytes{kVersionPayload});
}
Bytes TemperatureRequest() {
    return ShortFrame(command::kTemperatureRequest, Bytes{kTemperaturePayload});
}

Bytes CalibrateRequest(float value) {
    // The float's IEEE 754 bits, sent big-endian.
    const auto bits = std::bit_cast<std::uint32_t>(value);
    const Bytes payload{static_cast<std::uint8_t>(bits >> 24),
                        static_cast<std::uint8_t>(bits >> 16), static_cast<std::uint8_t>(bits >> 8),
                        static_cast<std::uint8_t>(bits)};
    return ShortFrame(command::kCalibrateRequest, payload);
}

HostPort::HostPort(const std::string& path) {
    // Non-blocking, so reads and writes return EAGAIN instead of stalling. O_NOCTTY keeps the
    // terminal from becoming the test's controlling terminal.
    fd_ = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0)
        throw std::runtime_error("cannot open " + path);
    termios raw{};
    tcgetattr(fd_, &raw);
    // Raw mode turns off echo and line processing, so frame bytes pass unchanged.
    cfmakeraw(&raw);
    tcsetattr(fd_, TCSANOW, &raw);
}

HostPort::~HostPort() {
    close(fd_);
}

// Writes until every byte is sent, resuming after partial writes. When the terminal is full it
// waits up to 100 ms for room. It gives up silently on any other error.
void HostPort::Send(std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const ssize_t n = write(fd_, bytes.data(), bytes.size());
        if (n > 0) {
            bytes = bytes.subspan(static_cast<std::size_t>(n));
        } else if (n < 0 && errno == EAGAIN) {
            pollfd p{fd_, POLLOUT, 0};
            poll(&p, 1, 100);
        } else {
            return;
        }
    }
}

std::optional<std::string> HostPort::NextReply(std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    std::uint8_t chunk[1024];
    while (true) {
        // Replies already parsed from an earlier read are handed out first, one per call.
        if (auto reply = log_.Pop())
            return reply;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return std::nullopt;
        pollfd p{fd_, POLLIN, 0};
        // A poll timeout loops back to the deadline check.
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0)
            continue;
        const ssize_t n = read(fd_, chunk, sizeof chunk);
        if (n > 0)
            parser_.Feed(std::span(chunk, static_cast<std::size_t>(n)));
        // End of file or a real error ends the wait with no reply.
        if (n == 0 || (n < 0 && errno != EAGAIN))
            return std::nullopt;
    }
}

// Reads unparsed bytes until at least `enough` have come or the time is up. One read can push the
// result past `enough`.
Bytes HostPort::ReadRaw(std::chrono::milliseconds timeout, std::size_t enough) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    Bytes out;
    std::uint8_t chunk[4096];
    while (out.size() < enough) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0)
            continue;
        const ssize_t n = read(fd_, chunk, sizeof chunk);
        if (n > 0)
            out.insert(out.end(), chunk, chunk + n);
        if (n == 0 || (n < 0 && errno != EAGAIN))
            break;
    }
    return out;
}

bool HostPort::WaitForHangUp(std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    std::uint8_t chunk[1024];
    while (std::chrono::steady_clock::now() < end) {
        pollfd p{fd_, POLLIN, 0};
        poll(&p, 1, 50);
        const ssize_t n = read(fd_, chunk, sizeof chunk);
        // A pseudo-terminal reports the other side closing as end of file or EIO.
        if (n == 0 || (n < 0 && errno == EIO))
            return true;
    }
    return false;
}

std::vector<std::string> RunUpdate(HostPort& port, std::span<const std::uint8_t> image,
                                   std::uint8_t target, std::chrono::milliseconds reply_timeout) {
    std::vector<std::string> seen;
    // Sends `request` unless it is empty, then reads replies until one starts with `wanted`. Every
    // reply on the way is kept in `seen`.
    const auto expect = [&](const Bytes& request, const std::string& wanted) {
        if (!request.empty())
            port.Send(request);
        while (true) {
            const auto reply = port.NextReply(reply_timeout);
            seen.push_back(reply.value_or("timeout"));
            if (!reply)
                return false;
            if (reply->rfind(wanted, 0) == 0)
                return true;
        }
    };
    if (!expect(ResetRequest(), "Phase:01") || !expect(SelectTarget(target), "Phase:22") ||
        !expect(EraseRequest(), "Phase:03") || !expect({}, "Ready")) {
        return seen;
    }
    // The device does not answer EraseDoneAck, so the header's Phase:04 is the next reply to wait
    // for.
    port.Send(EraseDoneAck());
    if (!expect(ProgramHeader(static_cast<std::uint32_t>(image.size())), "Phase:04"))
        return seen;
    const std::size_t count = BlockCount(image.size());
    std::size_t block = 0;
    while (block < count) {
        if (!expect(ProgramBlock(image, static_cast<std::uint16_t>(block)), "BlockAck:")) {
            return seen;
        }
        const Bytes ack = tellwick::testing::FromHex(seen.back().substr(9));
        // A rejected block answer names the block to resend. For "BlockAck:05 01 00 03" the host
        // goes back to block 3.
        block = ack[1] == kBlockAccepted ? block + 1 : std::size_t{ack[2]} << 8 | ack[3];
    }
    // On success the last entry of `seen` is "Done".
    expect({}, "Done");
    return seen;
}

}  // namespace tellwick::devsim::testing
