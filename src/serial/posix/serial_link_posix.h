// What the POSIX serial link offers beyond the shared interface: the system calls whose
// failures tests must show.
#pragma once

#include "serial/posix/port_system_calls.h"
#include "serial/serial_link.h"

namespace tellwick {

// Replaces the system calls of `link`; set while no port is open.
void SetSystemCalls(SerialLink& link, const PortSystemCalls& calls);

}  // namespace tellwick
