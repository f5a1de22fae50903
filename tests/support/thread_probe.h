// This process's threads and where one of them stands, read from /proc: a test waits until a
// worker is held in a blocking call instead of sleeping until it probably is. Linux only.
#pragma once

#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/wait_for.h"

namespace tellwick::testing {

// The calling thread's kernel id, for a probe from another thread.
inline pid_t CurrentThreadId() {
    return static_cast<pid_t>(::syscall(SYS_gettid));
}

// The kernel ids of this process's threads now.
inline std::vector<pid_t> ThreadIds() {
    std::vector<pid_t> ids;
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec))
        ids.push_back(static_cast<pid_t>(std::stoi(task.path().filename().string())));
    return ids;
}

// True while thread `tid` of this process is blocked waiting for a descriptor to be ready:
// poll, ppoll or epoll_wait.
inline bool ThreadWaitsForReadiness(pid_t tid) {
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/syscall");
    long number = -1;
    if (!(in >> number))
        return false;
    return number == SYS_poll || number == SYS_ppoll || number == SYS_epoll_wait ||
           number == SYS_epoll_pwait || number == SYS_epoll_pwait2;
}

// True while thread `tid` of this process sleeps on a futex: a mutex, a condition or a join.
inline bool ThreadWaitsOnAFutex(pid_t tid) {
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/syscall");
    long number = -1;
    return (in >> number) && number == SYS_futex;
}

// Waits until thread `tid` is blocked waiting for readiness; false after `timeout`. A bounded poll
// of its state: the short sleep only paces the look.
inline bool WaitUntilThreadWaitsForReadiness(pid_t tid, std::chrono::milliseconds timeout) {
    return WaitFor([&] { return ThreadWaitsForReadiness(tid); }, timeout);
}

// Waits until a thread of this process other than the caller is blocked waiting for
// readiness; false after
// `timeout`.
inline bool WaitUntilAnotherThreadWaitsForReadiness(std::chrono::milliseconds timeout) {
    const pid_t self = CurrentThreadId();
    return WaitFor(
        [&] {
            for (const pid_t tid : ThreadIds()) {
                if (tid != self && ThreadWaitsForReadiness(tid))
                    return true;
            }
            return false;
        },
        timeout);
}

// The threads this process has before a test starts its workers. A sanitizer's runtime starts
// a helper thread of its own with the first thread the process makes; one thread is made and
// joined first, so that the helper is among them and is not taken for a worker later.
inline std::vector<pid_t> ThreadsBeforeWorkers() {
    pid_t first = 0;
    std::thread([&first] { first = CurrentThreadId(); }).join();
    // A joined thread may linger in /proc for a moment after its join returned.
    WaitFor(
        [&] {
            const auto ids = ThreadIds();
            return std::find(ids.begin(), ids.end(), first) == ids.end();
        },
        std::chrono::seconds(5));
    return ThreadIds();
}

// True while thread `tid` of this process is blocked waiting for an event: on a futex (a lock,
// a condition variable, a wait point) or in a read of a timerfd (a wait point that another
// thread may have ring later).
inline bool ThreadWaitsForAnEvent(pid_t tid) {
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/syscall");
    long number = -1;
    if (!(in >> number))
        return false;
    if (number == SYS_futex)
        return true;
    std::string fd;
    if (number != SYS_read || !(in >> fd))
        return false;
    std::error_code ec;
    const auto target = std::filesystem::read_symlink(
        "/proc/self/fd/" + std::to_string(std::stol(fd, nullptr, 16)), ec);
    return !ec && target.string() == "anon_inode:[timerfd]";
}

// True when every thread of this process that is not in `before` is blocked waiting for an
// event, such as a worker's wait for its next one.
inline bool NewThreadsWaitForAnEvent(const std::vector<pid_t>& before) {
    for (const pid_t tid : ThreadIds()) {
        if (std::find(before.begin(), before.end(), tid) == before.end() &&
            !ThreadWaitsForAnEvent(tid))
            return false;
    }
    return true;
}

// Threads of this process now.
inline int ThreadCount() {
    return static_cast<int>(ThreadIds().size());
}

// The names of this process's threads, for a failure message.
inline std::string ThreadNames() {
    std::string names;
    for (const pid_t tid : ThreadIds()) {
        std::ifstream comm("/proc/self/task/" + std::to_string(tid) + "/comm");
        std::string name;
        std::getline(comm, name);
        names += name + ' ';
    }
    return names;
}

// Waits until the process has `count` threads; false when it still has another count after
// `timeout`. A joined thread may linger in /proc for a moment after its join returned.
inline bool WaitForThreadCount(int count, std::chrono::milliseconds timeout) {
    return WaitFor([&] { return ThreadCount() == count; }, timeout);
}

}  // namespace tellwick::testing
