// Each job waits on an event of its own, which is set when the console's end event
// (Ctrl-C, Ctrl-Break, the console closing) is taken here; a job's end sets one more.
#include <windows.h>

#include <csignal>
#include <system_error>
#include <vector>

#include "rack_signals.h"

namespace tellwick::cli {

namespace {

HANDLE NewEvent() {
    // Auto-reset, as the console's end event: one wait takes one request.
    const HANDLE event = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (!event)
        throw std::system_error(static_cast<int>(::GetLastError()), std::system_category(),
                                "CreateEvent");
    return event;
}

}  // namespace

struct RackSignals::Handles {
    std::vector<HANDLE> jobs;
    HANDLE signal_fd = nullptr;
    HANDLE finished = nullptr;
    ~Handles() {
        for (const HANDLE h : jobs) ::CloseHandle(h);
        if (finished)
            ::CloseHandle(finished);
    }
};

RackSignals::RackSignals(std::size_t jobs, WaitHandle signal_fd)
    : handles_(std::make_unique<Handles>()) {
    handles_->signal_fd = signal_fd;
    handles_->finished = NewEvent();
    for (std::size_t i = 0; i < jobs; ++i) handles_->jobs.push_back(NewEvent());
}

RackSignals::~RackSignals() = default;

WaitHandle RackSignals::ForJob(std::size_t index) const {
    return handles_->jobs[index];
}

void RackSignals::JobEnded() {
    ::SetEvent(handles_->finished);
}

void RackSignals::StopAll() {
    for (const HANDLE h : handles_->jobs) ::SetEvent(h);
}

int RackSignals::Await() {
    const HANDLE handles[] = {handles_->finished, handles_->signal_fd};
    const DWORD watched = handles_->signal_fd ? 2 : 1;
    const DWORD woke = ::WaitForMultipleObjects(watched, handles, FALSE, INFINITE);
    if (woke == WAIT_FAILED)
        return -1;
    if (watched == 2 && woke == WAIT_OBJECT_0 + 1) {
        for (const HANDLE h : handles_->jobs) ::SetEvent(h);
        return SIGINT;  // the console's end, as the event loop names it
    }
    return 0;
}

}  // namespace tellwick::cli
