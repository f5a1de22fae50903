// What one wake-up of a sleeping thread costs on this machine: the yardstick for the CPU an
// update takes, which needs at least two a block (its answer, and the end of the pause after
// it). On a virtual machine a wake-up can cost far more than on bare metal.
#pragma once

namespace tellwick::bench {

// The CPU time, in microseconds, of one wake-up of a thread asleep in epoll on a
// pseudo-terminal that another process writes a few bytes to, the bytes read included; 0 when
// it could not be measured.
double MeasureWakeUpMicros();

}  // namespace tellwick::bench
