// What the console tool's event loop sleeps on: a file descriptor on POSIX systems, an event
// handle on Windows.
#pragma once

namespace tellwick::cli {

#ifdef _WIN32
using WaitHandle = void*;
inline constexpr WaitHandle kNoWaitHandle = nullptr;
#else
using WaitHandle = int;
inline constexpr WaitHandle kNoWaitHandle = -1;
#endif

}  // namespace tellwick::cli
