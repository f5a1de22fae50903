// What the benchmark runs in its own child processes, with the same engine as the tool: an
// idle port, and (when tellwick-cli is not built) a whole update.
#pragma once

namespace tellwick::bench {

// --idle-child PORT SECONDS: opens the port, does nothing for SECONDS, and prints
// "idle_cpu_seconds X", the CPU time the process used meanwhile.
int RunIdleChild(const char* port, const char* seconds);

// --flash-child PORT IMAGE SECONDS [--timestamps]: updates the device with IMAGE; exit 0 on its
// DoneNotice, 1 on a failure or after SECONDS (0: no limit). With --timestamps it prints, at
// the end, "rx NS" for each chunk taken from the port and "tx NS" for each frame written
// (steady-clock nanoseconds, comparable across processes).
int RunFlashChild(const char* port, const char* image, const char* seconds, bool timestamps);

}  // namespace tellwick::bench
