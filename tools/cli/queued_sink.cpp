#include "queued_sink.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <mutex>

#include "console_setup.h"

namespace tellwick::cli {

struct QueuedSink::State {
    State(int fd_, const char* stream_, OutputSink* notices_)
        : fd(fd_), stream(stream_), notices(notices_) {}

    // Copies `text` in after what is queued; the caller has checked that it fits.
    void PushLocked(std::string_view text) {
        std::size_t tail = (head + size) % kCapacity;
        for (const char c : text) {
            ring[tail] = c;
            tail = tail + 1 == kCapacity ? 0 : tail + 1;
        }
        size += text.size();
        if (!text.empty())
            at_line_start = text.back() == '\n';
        more.notify_one();
    }

    // The line about dropped output, once it fits: it stands where the output was lost. A
    // stream of data gets no line among its own: it is told elsewhere, once the stream has
    // taken output since the first drop. `notices` never waits.
    void TellDroppedLocked() {
        if (dropped_bytes == 0)
            return;
        char text[200];
        std::size_t n = 0;
        if (notices != nullptr) {
            if (last_progress < first_drop)
                return;
            n = DroppedOutputText(text, sizeof text, dropped_lines, dropped_bytes, stream);
            notices->Write({text, n});
        } else {
            if (!at_line_start)
                text[n++] = '\n';
            n += DroppedOutputText(text + n, sizeof text - n, dropped_lines, dropped_bytes, stream);
            if (n > kCapacity - size)
                return;
            PushLocked({text, n});
        }
        dropped_bytes = 0;
        dropped_lines = 0;
    }

    const int fd;
    const char* const stream;
    OutputSink* notices;  // cleared for a writer left behind, which may outlive it
    std::mutex mutex;
    std::condition_variable more;      // text queued, or the end
    std::condition_variable progress;  // text written
    char ring[kCapacity] = {};
    std::size_t head = 0;
    std::size_t size = 0;
    bool writing = false;  // the writer is in write() with the front of the ring
    bool stop = false;
    bool at_line_start = true;
    bool stalled = false;  // a Drain gave up on it, and it has taken nothing since
    std::size_t dropped_bytes = 0;
    std::size_t dropped_lines = 0;
    bool dropped_any = false;
    bool given_up = false;  // TakeUnwritten counted what is queued as never written
    std::chrono::steady_clock::time_point first_drop;  // of those not yet told
    std::chrono::steady_clock::time_point last_progress = std::chrono::steady_clock::now();
    std::atomic<int> error{0};
};

std::size_t DroppedOutputText(char* buffer, std::size_t size, std::size_t lines, std::size_t bytes,
                              const char* stream) {
    const int n = std::snprintf(buffer, size,
                                "tellwick-cli: %zu line%s (%zu bytes) of output were dropped: "
                                "%s took nothing\n",
                                lines, lines == 1 ? "" : "s", bytes, stream);
    return n < 0 ? 0 : std::min(static_cast<std::size_t>(n), size - 1);
}

QueuedSink::QueuedSink(int fd, const char* stream, OutputSink* notices)
    : state_(std::make_shared<State>(fd, stream, notices)),
      writer_([s = state_] { WriteOut(s); }),
      quick_fd_(OpenWriteThatNeverWaits(fd)) {}

QueuedSink::~QueuedSink() {
    const bool written = Drain(kConsolePatience);
    {
        std::lock_guard lock(state_->mutex);
        state_->stop = true;
        state_->notices = nullptr;
        state_->more.notify_one();
    }
    // A writer stuck in write() would hold the process forever; it keeps its state alive and
    // ends with the process.
    if (written)
        writer_.join();
    else
        writer_.detach();
    if (quick_fd_ >= 0)
        ::close(quick_fd_);
}

void QueuedSink::Write(std::string_view text) {
    std::lock_guard lock(state_->mutex);
    state_->TellDroppedLocked();
    // Nothing waits before it: the text goes out now, in one call and with no thread woken,
    // as far as the console takes it.
    if (quick_fd_ >= 0 && state_->size == 0 && !state_->writing && state_->error.load() == 0) {
        text.remove_prefix(WriteWhatFitsLocked(text));
        if (text.empty())
            return;
    }
    if (state_->dropped_bytes == 0 && text.size() <= kCapacity - state_->size) {
        state_->PushLocked(text);
        return;
    }
    // Once something is dropped, later texts wait behind the line that says so.
    if (state_->dropped_bytes == 0)
        state_->first_drop = std::chrono::steady_clock::now();
    state_->dropped_any = true;
    state_->dropped_bytes += text.size();
    state_->dropped_lines += static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

std::size_t QueuedSink::WriteWhatFitsLocked(std::string_view text) {
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = ::write(quick_fd_, text.data() + written, text.size() - written);
        if (n > 0) {
            written += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;  // the rest is queued
        // Remembered, not retried, as the writer does: the rest is not written either.
        int expected = 0;
        state_->error.compare_exchange_strong(expected, n < 0 ? errno : EIO);
        return text.size();
    }
    if (written > 0) {
        state_->last_progress = std::chrono::steady_clock::now();
        state_->stalled = false;
        if (written == text.size())
            state_->at_line_start = text.back() == '\n';
    }
    return written;
}

QueuedSink::Unwritten QueuedSink::TakeUnwritten() {
    std::lock_guard lock(state_->mutex);
    Unwritten unwritten{state_->dropped_lines, state_->dropped_bytes + state_->size};
    for (std::size_t i = 0; i < state_->size; ++i)
        unwritten.lines += state_->ring[(state_->head + i) % kCapacity] == '\n' ? 1 : 0;
    state_->dropped_bytes = 0;
    state_->dropped_lines = 0;
    // What is queued is given up on: a stream that takes output again just before the end
    // gets no more of it than the write in progress, so the count stays true but for that.
    state_->given_up = true;
    return unwritten;
}

bool QueuedSink::dropped_any() const {
    std::lock_guard lock(state_->mutex);
    return state_->dropped_any;
}

int QueuedSink::error() const {
    return state_->error.load();
}

bool QueuedSink::Drain(std::chrono::milliseconds patience) {
    const auto start = std::chrono::steady_clock::now();
    std::unique_lock lock(state_->mutex);
    state_->TellDroppedLocked();
    // A console that took nothing for the whole of an earlier wait gets no second one.
    if (state_->stalled)
        return state_->size == 0 && !state_->writing && state_->dropped_bytes == 0;
    while (state_->size > 0 || state_->writing || state_->dropped_bytes > 0) {
        // Patience runs from the last write, or from now if the console was idle before.
        const auto give_up = std::max(start, state_->last_progress) + patience;
        if (std::chrono::steady_clock::now() >= give_up) {
            state_->stalled = true;
            return false;
        }
        state_->progress.wait_until(lock, give_up);
        state_->TellDroppedLocked();
    }
    return true;
}

void QueuedSink::WriteOut(const std::shared_ptr<State>& state) {
    State& s = *state;
    std::unique_lock lock(s.mutex);
    for (;;) {
        s.more.wait(lock, [&] { return s.size > 0 || s.stop; });
        if (s.size == 0 || s.given_up)
            return;
        const char* front = s.ring + s.head;
        const std::size_t length = std::min(s.size, kCapacity - s.head);
        s.writing = true;
        lock.unlock();
        ssize_t n;
        do {
            n = ::write(s.fd, front, length);
        } while (n < 0 && errno == EINTR);
        const int write_error = n < 0 ? errno : n == 0 ? EIO : 0;
        lock.lock();
        s.writing = false;
        s.last_progress = std::chrono::steady_clock::now();
        s.stalled = false;
        if (write_error != 0) {
            // Remembered, not retried: what was queued cannot be written either.
            int expected = 0;
            s.error.compare_exchange_strong(expected, write_error);
            s.head = (s.head + s.size) % kCapacity;
            s.size = 0;
        } else {
            s.head = (s.head + static_cast<std::size_t>(n)) % kCapacity;
            s.size -= static_cast<std::size_t>(n);
        }
        s.TellDroppedLocked();
        s.progress.notify_all();
    }
}

}  // namespace tellwick::cli
