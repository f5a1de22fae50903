// The few system calls of the serial link whose behaviour the kernel will not produce on
// demand: a failed close, a line that refuses its settings, the low-latency setting, which a
// pseudo-terminal does not have, and the driver's output queue, which a pseudo-terminal
// always reports empty. Production uses the real ones; tests put in their
// own.
#pragma once

struct serial_struct;
struct termios;

namespace tellwick {

int GetSerialInfo(int fd, struct serial_struct* info);
int SetSerialInfo(int fd, const struct serial_struct* info);
// The bytes still waiting in the driver's output queue (TIOCOUTQ); -1 when it cannot tell.
int QueuedOutput(int fd);

struct PortSystemCalls {
    int (*close_port)(int fd);
    int (*set_line)(int fd, int when, const struct termios* settings);
    int (*get_serial)(int fd, struct serial_struct* info) = GetSerialInfo;
    int (*set_serial)(int fd, const struct serial_struct* info) = SetSerialInfo;
    int (*queued_output)(int fd) = QueuedOutput;
};

const PortSystemCalls& RealPortSystemCalls();

}  // namespace tellwick
