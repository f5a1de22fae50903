// What the receive thread waits on: bytes on the line, the line going, or its wake event. The
// interest is registered once for as long as the thread runs (epoll), so that a wait costs one
// call and the kernel does not hook and unhook the terminal's wait queues on every chunk as a
// poll() would.
#pragma once

namespace tellwick {

class LineReadiness {
public:
    // What ended a wait.
    struct Woken {
        bool readable = false;  // bytes are queued on the line
        bool gone = false;      // the line hung up or failed
    };

    LineReadiness(int line_fd, int wake_fd);
    ~LineReadiness();
    LineReadiness(const LineReadiness&) = delete;
    LineReadiness& operator=(const LineReadiness&) = delete;

    // Blocks until bytes arrive, the line goes or the wake event is signalled. Nothing set
    // when the wake event, or an interrupted call, ended it.
    Woken Wait();

private:
    int line_fd_;
    int wake_fd_;
    int epoll_fd_ = -1;  // -1: no epoll instance could be made; each wait then polls
};

}  // namespace tellwick
