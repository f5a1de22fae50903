// Several ports at once on Windows: each job waits on an event of its own, which is set when
// the console's end event (Ctrl-C, Ctrl-Break, the console closing) is taken here.
#include <windows.h>

#include <atomic>
#include <csignal>
#include <system_error>
#include <thread>
#include <vector>

#include "port_rack.h"

namespace tellwick::cli {

namespace {

HANDLE NewEvent(bool manual_reset) {
    const HANDLE event = ::CreateEventW(nullptr, manual_reset, FALSE, nullptr);
    if (!event)
        throw std::system_error(static_cast<int>(::GetLastError()), std::system_category(),
                                "CreateEvent");
    return event;
}

class Events {
public:
    explicit Events(std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) handles_.push_back(NewEvent(false));
    }
    ~Events() {
        for (const HANDLE h : handles_) ::CloseHandle(h);
    }
    Events(const Events&) = delete;
    Events& operator=(const Events&) = delete;
    HANDLE operator[](std::size_t i) const { return handles_[i]; }
    void SetAll() const {
        for (const HANDLE h : handles_) ::SetEvent(h);
    }

private:
    std::vector<HANDLE> handles_;
};

}  // namespace

int PortRack::RunAll(std::size_t count, WaitHandle signal_fd, const Job& job) {
    const Events jobs(count);
    const Events finished(1);
    std::atomic<std::size_t> running{count};
    int signal = 0;
    {
        std::vector<std::jthread> threads;
        threads.reserve(count);
        for (std::size_t i = 0; i < count; ++i) {
            threads.emplace_back([&, i] {
                job(i, jobs[i]);
                running.fetch_sub(1);
                ::SetEvent(finished[0]);
            });
        }
        while (running.load() > 0) {
            const HANDLE handles[] = {finished[0], signal_fd};
            const DWORD watched = signal_fd ? 2 : 1;
            const DWORD woke = ::WaitForMultipleObjects(watched, handles, FALSE, INFINITE);
            if (woke == WAIT_FAILED)
                break;  // the threads are still joined below
            if (watched == 2 && woke == WAIT_OBJECT_0 + 1) {
                signal = SIGINT;  // the console's end, as the event loop names it
                jobs.SetAll();
            }
        }
    }  // every job's thread is joined here
    return signal;
}

}  // namespace tellwick::cli
