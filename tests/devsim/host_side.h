// The host's side for the simulated device's tests: frames built by the protocol core, replies
// cut and verified by the host's own receive parser, and a host port on the pseudo-terminal.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "protocol/frame_parser.h"
#include "protocol/reply_handlers.h"
#include "support/frames.h"
#include "support/recording_handlers.h"
#include "support/test_image.h"

namespace tellwick::devsim::testing {

using Bytes = std::vector<std::uint8_t>;

using tellwick::testing::ShortFrame;
using tellwick::testing::StandardFrame;
Bytes ResetRequest();
Bytes SelectTarget(std::uint8_t target);
Bytes EraseRequest();
Bytes EraseDoneAck();
Bytes ProgramHeader(std::uint32_t size);
Bytes ProgramBlock(std::span<const std::uint8_t> image, std::uint16_t block);
Bytes VersionRequest();
Bytes TemperatureRequest();
Bytes CalibrateRequest(float value);
using tellwick::testing::TestImage;

// Replies as the host's parser dispatches them, oldest first.
using ReplyLog = tellwick::testing::RecordingHandlers;

// The host's end of the pseudo-terminal, opened raw like a serial port.
class HostPort {
public:
    explicit HostPort(const std::string& path);
    ~HostPort();
    HostPort(const HostPort&) = delete;
    HostPort& operator=(const HostPort&) = delete;

    void Send(std::span<const std::uint8_t> bytes);
    // The next reply that the host parser verifies, or nothing within `timeout`.
    std::optional<std::string> NextReply(std::chrono::milliseconds timeout);
    // Every byte that arrives within `timeout`, unparsed.
    Bytes ReadRaw(std::chrono::milliseconds timeout, std::size_t enough = SIZE_MAX);
    // True if the line went away (read gives EIO or end of file) within `timeout`.
    bool WaitForHangUp(std::chrono::milliseconds timeout);

private:
    int fd_ = -1;
    ReplyLog log_;
    FrameParser parser_{log_};
};

// Runs a whole update the way the host does, following every resend request. Returns the
// replies seen, ending with "Done", or with "timeout" where the device stopped answering.
std::vector<std::string> RunUpdate(
    HostPort& port, std::span<const std::uint8_t> image, std::uint8_t target,
    std::chrono::milliseconds reply_timeout = std::chrono::seconds(5));

}  // namespace tellwick::devsim::testing
