// The wait point on Linux: a futex on the word, with the deadline on the monotonic clock that
// the steady clock reads.
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>
#include <ctime>

#include "core/wait_point.h"

namespace tellwick {

void WaitPoint::Sleep(std::uint32_t ticket, Deadline deadline) {
    const auto since_epoch = deadline.time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch);
    const timespec until{static_cast<time_t>(seconds.count()),
                         static_cast<long>((since_epoch - seconds).count())};
    // An absolute deadline: an interrupted sleep resumes without drift. Whatever ended it, the
    // caller looks again.
    ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&notified_),
              FUTEX_WAIT_BITSET | FUTEX_PRIVATE_FLAG, ticket, &until, nullptr,
              FUTEX_BITSET_MATCH_ANY);
}

void WaitPoint::WakeSleepers() {
    ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&notified_),
              FUTEX_WAKE | FUTEX_PRIVATE_FLAG, INT_MAX, nullptr, nullptr, 0);
}

}  // namespace tellwick
