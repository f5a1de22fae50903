// The serial link on Windows: overlapped reads and writes on a COM port, with every wait of a
// worker thread also ending on its stop request.
#include <windows.h>
// After windows.h, whose types it uses.
#include <timeapi.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <stop_token>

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

// While the line is quiet the receive thread waits on a one-byte read, which the driver ends
// when a byte arrives. Every this long it also asks the driver whether the port is still
// there: a driver may end a port's life without ending the read.
constexpr DWORD kQuietLookMs = 1000;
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
    // How a wait for the first byte of the next burst ended.
    enum class FirstByte { Arrived, NoneYet, Stopped, Gone };

    std::atomic<HANDLE> handle{INVALID_HANDLE_VALUE};
    ComLineSettings previous;
    Event first_done;    // the one-byte read has ended
    Event read_done;     // an overlapped read of what is queued has ended
    Event write_done;    // an overlapped write has ended
    Event receive_stop;  // the receive thread was asked to stop
    Event writer_stop;   // the writer now in its turn was asked to stop
    OVERLAPPED first{};
    OVERLAPPED read{};
    OVERLAPPED write{};
    // Receive thread only: the one-byte read, and the byte it brought that is still to be
    // handed on, first in the chunk of what follows it.
    bool first_pending = false;
    bool first_held = false;
    std::uint8_t first_byte = 0;
    bool fine_timer = false;  // UI thread only
    // Sets writer_stop when the writer's stop comes. Made once for as long as the same worker
    // writes (a sender writes every frame of an update under one token): a stop callback costs
    // a semaphore here, which no frame should pay for. Within the writer's turn only.
    struct SignalWriterStop {
        HANDLE event;
        void operator()() const noexcept { ::SetEvent(event); }
    };
    std::stop_token hooked_writer;
    std::optional<std::stop_callback<SignalWriterStop>> writer_stop_hook;

    void HookWriterStop(const std::stop_token& stop) {
        if (writer_stop_hook && hooked_writer == stop)
            return;
        writer_stop_hook.reset();
        hooked_writer = stop;
        if (hooked_writer.stop_possible())
            writer_stop_hook.emplace(hooked_writer, SignalWriterStop{writer_stop.get()});
    }

    // The default timer tick of 15.6 ms would stretch the 10 ms pause before each frame and
    // the reply pauses; a 1 ms resolution is asked for while the port is open.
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
        return first_done.get() && read_done.get() && write_done.get() && receive_stop.get() &&
               writer_stop.get();
    }

    // With nothing queued, waits for the next byte: a one-byte read stays pending until the
    // driver has one, so a quiet line costs no wake-ups but the look every kQuietLookMs. No
    // other read is made while it is pending, so bytes keep their order.
    FirstByte AwaitFirstByte(HANDLE port) {
        if (!first_pending) {
            first = {};
            first.hEvent = first_done.get();
            if (!::ReadFile(port, &first_byte, 1, nullptr, &first)) {
                const DWORD error = ::GetLastError();
                if (error != ERROR_IO_PENDING)
                    return IsPortGoneError(error) ? FirstByte::Gone : QuietAfterEmptyEnd();
            }
            first_pending = true;
        }
        for (;;) {
            const HANDLE waits[] = {first_done.get(), receive_stop.get()};
            const DWORD woke = ::WaitForMultipleObjects(2, waits, FALSE, kQuietLookMs);
            if (woke == WAIT_OBJECT_0) {
                const FirstByte end = CollectFirstByte(port);
                return end == FirstByte::NoneYet ? QuietAfterEmptyEnd() : end;
            }
            if (woke != WAIT_TIMEOUT)
                return FirstByte::Stopped;
            if (!ClearErrorsAndCountInput(port))
                return FirstByte::Gone;
        }
    }

    // Ends a one-byte read still pending and waits until it has ended, so that its record
    // and its byte are no longer the driver's; the thread is ending, and a byte it brought
    // goes with it.
    void EndFirstByteWait(HANDLE port) {
        if (!first_pending)
            return;
        ::CancelIoEx(port, &first);
        CollectFirstByte(port);
    }

private:
    // Collects the one-byte read that has ended: its byte held, the port gone, or neither.
    FirstByte CollectFirstByte(HANDLE port) {
        DWORD got = 0;
        const bool ok = ::GetOverlappedResult(port, &first, &got, TRUE);
        const DWORD error = ok ? 0 : ::GetLastError();
        first_pending = false;
        if (got == 1) {
            first_held = true;
            return FirstByte::Arrived;
        }
        return !ok && IsPortGoneError(error) ? FirstByte::Gone : FirstByte::NoneYet;
    }

    // A read that ended without a byte and without the port gone (a driver that does not
    // wait): the next look comes after the quiet interval, so such a driver is never spun on.
    FirstByte QuietAfterEmptyEnd() {
        return ::WaitForSingleObject(receive_stop.get(), kQuietLookMs) == WAIT_OBJECT_0
                   ? FirstByte::Stopped
                   : FirstByte::NoneYet;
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
// every byte, which a serial driver does as it sends them, so both kinds of write wait for it;
// a stop of the calling worker, or the end of the bound, cancels it, and the bytes it had sent
// count.
std::size_t SerialLink::WriteCopy(std::size_t length, WriteWait& wait, Leave) {
    const auto limit_ms =
        static_cast<DWORD>(std::chrono::ceil<std::chrono::milliseconds>(wait.Left()).count());
    // Reset before the look at the stop below, which catches one that came earlier.
    ::ResetEvent(port_->writer_stop.get());
    port_->HookWriterStop(wait.stop);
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

// Every write has waited until the driver took its bytes.
void SerialLink::WaitForEarlierOutput(WriteWait&) {}

std::optional<int> SerialLink::WaitingOutputBytes() {
    DWORD errors = 0;
    COMSTAT status{};
    if (!IsOpen() || !::ClearCommError(port_->handle.load(), &errors, &status))
        return std::nullopt;
    return static_cast<int>(status.cbOutQue);
}

void SerialLink::DropUnsentOutput() {
    ::PurgeComm(port_->handle.load(), PURGE_TXABORT | PURGE_TXCLEAR);
}

bool SerialLink::ReceiveUntilStoppedOrLost(std::stop_token stop) {
    std::stop_callback wake(stop, [this] { ::SetEvent(port_->receive_stop.get()); });
    const HANDLE handle = port_->handle.load();
    bool lost = false;
    while (!lost && !stop.stop_requested()) {
        // A reply handler's pause still owed ends before anything more is read.
        if (!SettleOwedPause())
            break;
        std::uint32_t fed = 0;
        lost = ReadAvailable(fed) == ReadResult::PortLost;
        // After a chunk more may be queued already: the next pass looks again.
        if (lost || fed > 0)
            continue;
        const Port::FirstByte first = port_->AwaitFirstByte(handle);
        lost = first == Port::FirstByte::Gone;
        if (first == Port::FirstByte::Stopped)
            break;
    }
    port_->EndFirstByteWait(handle);
    return lost;
}

SerialLink::ReadResult SerialLink::ReadAvailable(std::uint32_t& fed) {
    fed = 0;
    const HANDLE handle = port_->handle.load();
    // The byte that ended the quiet wait leads the chunk.
    DWORD held = 0;
    if (port_->first_held) {
        read_buffer_[0] = port_->first_byte;
        port_->first_held = false;
        held = 1;
    }
    const auto queued = ClearErrorsAndCountInput(handle);
    const auto n = std::min<DWORD>(sizeof read_buffer_ - held, queued.value_or(0));
    ReadResult result = queued ? ReadResult::Done : ReadResult::PortLost;
    DWORD got = 0;
    // Only what is read is taken; bytes beyond the chunk stay queued for the next pass.
    if (n > 0) {
        OVERLAPPED& read = port_->read;
        read = {};
        read.hEvent = port_->read_done.get();
        const bool started = ::ReadFile(handle, read_buffer_ + held, n, nullptr, &read);
        const DWORD error = started ? ERROR_SUCCESS : ::GetLastError();
        if (started || error == ERROR_IO_PENDING) {
            if (!started && !WaitUnlessStopped(port_->read_done.get(), port_->receive_stop.get(),
                                               kPendingReadWaitMs))
                ::CancelIoEx(handle, &read);
            // Waits for the read to have ended, cancelled or not; what it brought counts.
            if (!::GetOverlappedResult(handle, &read, &got, TRUE) && got == 0 &&
                IsPortGoneError(::GetLastError()))
                result = ReadResult::PortLost;
        } else if (IsPortGoneError(error)) {
            result = ReadResult::PortLost;
        }
    }
    if (held + got > 0) {
        const std::span<const std::uint8_t> chunk(read_buffer_, held + got);
        Deliver(chunk);
        fed = held + got;
    }
    return result;
}

}  // namespace tellwick
