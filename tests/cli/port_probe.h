// Whether a port is free again after the tool has ended with it, and what its device saw.
#pragma once

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "support/wait_for.h"

namespace tellwick::cli::testing {

// True when nobody holds the port: it opens and takes the lock that the tool takes.
inline bool PortIsFree(const std::string& path) {
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool locked = flock(fd, LOCK_EX | LOCK_NB) == 0;
    close(fd);
    return locked;
}

// Sends the device on `path` a version request of the test's own and waits until the device
// has counted it: a device reads in order, so every frame sent before has been counted too.
// The device's frame count then, less the test's own; -1 when the request was not seen.
template <typename Device>
long long FramesBeforeAProbe(const Device& device, const std::string& path) {
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    const unsigned char version_request[] = {0xAA, 0xBB, 0x88, 0x01, 0x00, 0x98};
    const std::uint64_t before = device.host_frame_count();
    const bool sent = write(fd, version_request, sizeof version_request) ==
                      static_cast<ssize_t>(sizeof version_request);
    close(fd);
    if (!sent)
        return -1;
    // Frames already counted stay counted: the probe is seen once the count has grown past
    // them and the last frame is the probe.
    if (!tellwick::testing::WaitFor(
            [&] {
                const auto frames = device.HostFrames();
                return device.host_frame_count() > before && !frames.empty() &&
                       frames.back() == std::vector<std::uint8_t>(std::begin(version_request),
                                                                  std::end(version_request));
            },
            std::chrono::seconds(10)))
        return -1;
    return static_cast<long long>(device.host_frame_count()) - 1;
}

}  // namespace tellwick::cli::testing
