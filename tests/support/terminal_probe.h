// What a terminal tells about who holds it. Linux only.
#pragma once

#include <sys/ioctl.h>

namespace tellwick::testing {

// True when the terminal is in exclusive mode (TIOCEXCL), as the tool sets it on a port it
// holds; false when it is not, or cannot be asked.
inline bool ExclusiveFlag(int fd) {
    int set = 0;
    return ::ioctl(fd, TIOCGEXCL, &set) == 0 && set != 0;
}

}  // namespace tellwick::testing
