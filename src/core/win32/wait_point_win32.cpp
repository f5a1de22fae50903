// The wait point on Windows: WaitOnAddress on the word, in whole milliseconds rounded up so
// that a pause never ends early.
#include <windows.h>

#include <algorithm>

#include "core/wait_point.h"

namespace tellwick {

// No timer that another thread sets is used here: NotifyAt wakes at once (timer_ stays -1, so
// the two below are never reached).
WaitPoint::WaitPoint(WakeUps) {}
WaitPoint::~WaitPoint() = default;

void WaitPoint::RingNoLaterThan(Deadline, Deadline) {
    WakeSleepers();
}

void WaitPoint::SleepOnTimer(std::uint32_t ticket, Deadline deadline) {
    Sleep(ticket, deadline);
}

void WaitPoint::Sleep(std::uint32_t ticket, Deadline deadline) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0)
        return;
    const auto ms = static_cast<DWORD>(std::min<long long>(left.count(), INFINITE - 1));
    ::WaitOnAddress(reinterpret_cast<volatile VOID*>(&notified_), &ticket, sizeof ticket, ms);
}

void WaitPoint::WakeSleepers() {
    ::WakeByAddressAll(reinterpret_cast<PVOID>(&notified_));
}

}  // namespace tellwick
