// An eventfd that a stop request signals, so that a thread waiting in poll() wakes at once.
#pragma once

namespace tellwick {

class WakeEvent {
public:
    WakeEvent();
    ~WakeEvent();
    WakeEvent(const WakeEvent&) = delete;
    WakeEvent& operator=(const WakeEvent&) = delete;

    // The descriptor to poll for POLLIN; -1 when none could be made, which poll() ignores, so
    // waits then end only by their own short time-outs.
    int fd() const { return fd_; }
    void Signal() const;
    // Forgets earlier signals.
    void Clear() const;

private:
    int fd_ = -1;
};

}  // namespace tellwick
