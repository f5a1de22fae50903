// A message box that the window's thread shows for a worker thread, and the worker's wait for
// it: the worker waits until the user dismisses the box or the worker is asked to stop, and
// a box the worker has given up on is taken away without the user.
#pragma once

#include <condition_variable>
#include <mutex>
#include <stop_token>

namespace tellwick::dialog {

class WorkerBoxWait {
public:
    // Worker: true when the user dismissed the box; false when `stop` came first, after which
    // the box must be closed by the window's thread (or never opened).
    bool WaitForDismissal(std::stop_token stop);

    // Window thread, before opening the box: false when the worker no longer waits for it.
    bool StillWanted();
    // Window thread: the user dismissed the box.
    void Dismissed();

private:
    std::mutex mutex_;
    std::condition_variable_any changed_;
    bool dismissed_ = false;
    bool abandoned_ = false;
};

}  // namespace tellwick::dialog
