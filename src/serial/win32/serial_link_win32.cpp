// The serial link on Windows: overlapped reads and writes on a COM port, with every wait of a
// worker thread also ending on its stop request.
#include <windows.h>
// After windows.h, whose types it uses.
#include <timeapi.h>

#include <algorithm>
#include <chrono>

#include "core/window_bridge.h"
#include "core/worker_stop.h"
#include "protocol/frame.h"
#include "protocol/frame_parser.h"
#include "serial/com_port_text.h"
#include "serial/line_timing.h"
#include "serial/port_enumeration.h"
#include "serial/serial_link.h"
#include "serial/win32/com_line.h"
#include "serial/win32/windows_text.h"

namespace tellwick {
namespace {

using namespace std::chrono_literals;

// With nothing queued the receive thread sleeps this long between looks (a few wake-ups a
// second while idle); a character event or its stop wakes it at once. The bound stays because
// a driver may end a port's life without ending the event wait.
constexpr DWORD kIdleReceiveWaitMs = 250;
// Passes in a row whose event wait ended without anything to read, before the receive thread
// takes that for a driver whose event wait never waits (Wine's, on a pseudo-terminal) and
// looks only every idle wait: the gaps between a device's answers during an update stay far
// below this, so an update is never slowed.
constexpr int kEmptyEndsBeforeIdlePace = 500;
// A read of what is queued completes at once; one that does not is given this long.
constexpr DWORD kPendingReadWaitMs = 2000;

// A manual-reset event, not signalled at first.
class Event {
public:
    Event() : handle_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
    ~Event() {
        if (handle_)
            ::CloseHandle(handle_);
    }
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;
    HANDLE get() const { return handle_; }

private:
    HANDLE handle_;
};

// Waits for `done` or `stop`, at most `limit_ms`. True when `done` was signalled.
bool WaitUnlessStopped(HANDLE done, HANDLE stop, DWORD limit_ms) {
    const HANDLE handles[] = {done, stop};
    return ::WaitForMultipleObjects(2, handles, FALSE, limit_ms) == WAIT_OBJECT_0;
}

}  // namespace

struct SerialLink::Port {
    std::atomic<HANDLE> handle{INVALID_HANDLE_VALUE};
    ComLineSettings previous;
    Event event_done;    // a character-event wait has ended
    Event read_done;     // an overlapped read has ended
    Event write_done;    // an overlapped write has ended
    Event receive_stop;  // the receive thread was asked to stop
    Event writer_stop;   // the writer now in its turn was asked to stop
    OVERLAPPED event_wait{};
    OVERLAPPED read{};
    OVERLAPPED write{};
    DWORD event_mask = 0;
    bool event_wait_pending = false;  // receive thread only
    int empty_ends = 0;               // receive thread only
    bool fine_timer = false;          // UI thread only

    // The default timer tick of 15.6 ms would stretch the 10 ms pause before each frame and
    // the 1 ms receive pause; a 1 ms resolution is asked for while the port is open.
    void UseFineTimer(bool on) {
        if (on == fine_timer)
            return;
        fine_timer = on;
        if (on)
            ::timeBeginPeriod(1);
        else
            ::timeEndPeriod(1);
    }

    // The handle, which the link no longer holds; not while a write is in progress.
    HANDLE Take(WriterTurn& turn) {
        const WriterTurn::Hold hold(turn);
        return handle.exchange(INVALID_HANDLE_VALUE);
    }

    bool EventsMade() const {
        return event_done.get() && read_done.get() && write_done.get() && receive_stop.get() &&
               writer_stop.get();
    }

    // Waits for a character event, or until the receive thread's stop, at most the idle
    // wait. The queue is looked at after every wait whatever it reports: a driver may end the
    // event wait without an event, and characters queued before the wait began raise none,
    // so with any already queued (or the port gone) the wait ends at once. True when the
    // event wait ended; false when the idle wait ran out or the thread was stopped.
    bool WaitForCharacters(HANDLE port) {
        if (!event_wait_pending) {
            event_mask = 0;
            event_wait = {};
            event_wait.hEvent = event_done.get();
            if (::WaitCommEvent(port, &event_mask, &event_wait))
                return true;
            if (::GetLastError() != ERROR_IO_PENDING)
                return true;
            event_wait_pending = true;
        }
        const std::optional<DWORD> queued = ClearErrorsAndCountInput(port);
        const DWORD limit = queued && *queued == 0 ? kIdleReceiveWaitMs : 0;
        if (!WaitUnlessStopped(event_done.get(), receive_stop.get(), limit))
            return false;
        EndEventWait(port, false);
        return true;
    }

    // Counts the passes in a row whose event wait ended with nothing to read.
    void CountEmptyEnds(bool event_ended, std::uint32_t fed) {
        empty_ends = event_ended && fed == 0 ? empty_ends + 1 : 0;
    }
    // After a long run of them the thread no longer asks the driver for events: it looks at
    // the queue once every idle wait, or at once on its stop, until bytes come again.
    bool IdlePaced() const { return empty_ends >= kEmptyEndsBeforeIdlePace; }
    bool WaitIdle(HANDLE port) {
        EndEventWait(port, true);  // a driver may poll the line for as long as one is pending
        ::WaitForSingleObject(receive_stop.get(), kIdleReceiveWaitMs);
        return true;
    }

    // Collects an event wait that has ended, or ends the one still pending.
    void EndEventWait(HANDLE port, bool cancel) {
        if (!event_wait_pending)
            return;
        if (cancel)
            ::CancelIoEx(port, &event_wait);
        DWORD unused = 0;
        ::GetOverlappedResult(port, &event_wait, &unused, TRUE);
        event_wait_pending = false;
    }
};

std::unique_ptr<SerialLink::Port, SerialLink::PortDeleter> SerialLink::MakePort() {
    return std::unique_ptr<Port, PortDeleter>(new Port);
}

void SerialLink::PortDeleter::operator()(Port* port) const {
    delete port;
}

bool SerialLink::IsOpen() const {
    return port_->handle.load() != INVALID_HANDLE_VALUE;
}

PortResult SerialLink::OpenPort() {
    if (IsOpen())
        return {};
    // Opened by its device path ("\\.\COM13"), named in every message as the user typed it.
    const std::string port_text = bridge_.GetPortText();
    const std::string name = ComPortName(port_text);
    if (!port_->EventsMade())
        return {PortFailure{PortFailureKind::NoEvents, name, 0, {}, {}, {}}};
    const OpenedComLine line = OpenComLine(PortPathFromText(port_text));
    if (line.failure)
        return {ComPortFailure(name, *line.failure)};
    path_ = name;
    port_->previous = line.previous;
    port_->handle.store(line.handle);
    port_->UseFineTimer(true);
    ReportOpened();
    ::ResetEvent(port_->receive_stop.get());
    StartReceiveThread();
    return {};
}

SerialLink::Closing SerialLink::CloseLine() {
    const HANDLE handle = port_->Take(writer_turn_);
    if (handle == INVALID_HANDLE_VALUE)
        return {};
    port_->UseFineTimer(false);
    RestoreComLine(handle, port_->previous);
    if (!::CloseHandle(handle)) {
        const DWORD error = ::GetLastError();
        return {true, CloseError{static_cast<int>(error), WindowsErrorText(error)}};
    }
    return {true, std::nullopt};
}

void SerialLink::ClearLineErrors() {
    const HANDLE handle = port_->handle.load();
    if (handle != INVALID_HANDLE_VALUE)
        ClearErrorsAndCountInput(handle);
}

// One overlapped write of the transmit copy. The write completes when the driver has taken
// every byte; a stop of the calling worker, or the end of the wait's deadline, cancels it, and
// the bytes it had sent count.
std::size_t SerialLink::WriteCopy(std::size_t length, WriteWait& wait) {
    DWORD limit_ms = INFINITE;
    if (const auto left = wait.Left())
        limit_ms = static_cast<DWORD>(std::chrono::ceil<std::chrono::milliseconds>(*left).count());
    ::ResetEvent(port_->writer_stop.get());
    std::stop_callback wake(wait.stop, [this] { ::SetEvent(port_->writer_stop.get()); });
    const HANDLE handle = port_->handle.load();
    OVERLAPPED& write = port_->write;
    write = {};
    write.hEvent = port_->write_done.get();
    if (!::WriteFile(handle, transmit_copy_, static_cast<DWORD>(length), nullptr, &write) &&
        ::GetLastError() != ERROR_IO_PENDING)
        return 0;
    const HANDLE waits[] = {port_->write_done.get(), port_->writer_stop.get()};
    const DWORD result = wait.stop.stop_requested()
                             ? WAIT_OBJECT_0 + 1
                             : ::WaitForMultipleObjects(2, waits, FALSE, limit_ms);
    if (result != WAIT_OBJECT_0) {
        wait.expired = result == WAIT_TIMEOUT;
        ::CancelIoEx(handle, &write);
    }
    // Waits for the write to have ended, cancelled or not, before the record is used again.
    DWORD written = 0;
    ::GetOverlappedResult(handle, &write, &written, TRUE);
    return written;
}

void SerialLink::DropUnsentOutput() {
    ::PurgeComm(port_->handle.load(), PURGE_TXABORT | PURGE_TXCLEAR);
}

bool SerialLink::ReceiveUntilStoppedOrLost(std::stop_token stop) {
    std::stop_callback wake(stop, [this] { ::SetEvent(port_->receive_stop.get()); });
    const HANDLE handle = port_->handle.load();
    port_->empty_ends = 0;
    bool lost = false;
    while (!lost && !stop.stop_requested()) {
        if (!clock_.Pause(line_timing::kReceivePause, stop))
            break;
        const bool event_ended =
            port_->IdlePaced() ? port_->WaitIdle(handle) : port_->WaitForCharacters(handle);
        if (stop.stop_requested())
            break;
        std::uint32_t fed = 0;
        lost = ReadAvailable(fed) == ReadResult::PortLost;
        if (!lost)
            port_->CountEmptyEnds(event_ended, fed);
    }
    port_->EndEventWait(handle, true);
    return lost;
}

SerialLink::ReadResult SerialLink::ReadAvailable(std::uint32_t& fed) {
    fed = 0;
    const HANDLE handle = port_->handle.load();
    const auto queued = ClearErrorsAndCountInput(handle);
    if (!queued)
        return ReadResult::PortLost;
    const auto n = std::min<DWORD>(sizeof read_buffer_, *queued);
    if (n == 0)
        return ReadResult::Done;
    // Only what is read is taken; bytes beyond the chunk stay queued for the next pass.
    OVERLAPPED& read = port_->read;
    read = {};
    read.hEvent = port_->read_done.get();
    if (!::ReadFile(handle, read_buffer_, n, nullptr, &read)) {
        const DWORD error = ::GetLastError();
        if (error != ERROR_IO_PENDING)
            return IsPortGoneError(error) ? ReadResult::PortLost : ReadResult::Done;
        if (!WaitUnlessStopped(port_->read_done.get(), port_->receive_stop.get(),
                               kPendingReadWaitMs))
            ::CancelIoEx(handle, &read);
    }
    DWORD got = 0;
    if (!::GetOverlappedResult(handle, &read, &got, TRUE) && got == 0) {
        const DWORD error = ::GetLastError();
        return IsPortGoneError(error) ? ReadResult::PortLost : ReadResult::Done;
    }
    if (got == 0)
        return ReadResult::Done;
    const std::span<const std::uint8_t> chunk(read_buffer_, got);
    Deliver(chunk);
    fed = got;
    return ReadResult::Done;
}

}  // namespace tellwick
