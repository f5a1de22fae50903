// The few system calls of the serial link whose failures the kernel will not produce on
// demand. Production uses the real ones; tests put in their own to show how the link
// answers a failed close or a line that refuses its settings.
#pragma once

struct termios;

namespace tellwick {

struct PortSystemCalls {
    int (*close_port)(int fd);
    int (*set_line)(int fd, int when, const struct termios* settings);
};

const PortSystemCalls& RealPortSystemCalls();

}  // namespace tellwick
