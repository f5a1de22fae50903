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

// While the line is quiet the receive thread waits on a pending read, which the driver ends
// when bytes arrive. Every this long it also asks the driver whether the port is still there:
// a driver may end a port's life without ending the read.
constexpr DWORD kQuietLookMs = 1000;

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
    // The event as an overlapped record's hEvent with the low bit set, which keeps the
    // operation from also posting a packet to a completion port: under Wine that packet is a
    // call into its server for every read and write, and the port has no completion port.
    HANDLE ForOverlapped() const {
        return reinterpret_cast<HANDLE>(reinterpret_cast<ULONG_PTR>(handle_) | 1);
    }

private:
    HANDLE handle_;
};

}  // namespace

struct SerialLink::Port {
    // How one read ended.
    enum class ReadEnd { Bytes, Quiet, Stopped, Gone };

    std::atomic<HANDLE> handle{INVALID_HANDLE_VALUE};
    ComLineSettings previous;
    Event read_done;     // the overlapped read has ended
    Event write_done;    // an overlapped write has ended
    Event receive_stop;  // the receive thread was asked to stop
    Event writer_stop;   // the writer now in its turn was asked to stop
    OVERLAPPED read{};
    OVERLAPPED write{};
    // Receive thread only, from the open on: a read is pending; the driver was found to end
    // a read with nothing at once and was asked to wait for the first byte instead.
    bool read_pending = false;
    bool waiting_reads_asked = false;
    bool fine_timer = false;  // UI thread only
    // Set with writer_stop by the stop callback, so that the writer resets the event only
    // after a stop: a reset is a call into Wine's server that most frames need not pay for.
    std::atomic<bool> writer_stop_set{false};
    // Sets writer_stop when the writer's stop comes. Made once for as long as the same worker
    // writes (a sender writes every frame of an update under one token): a stop callback costs
    // a semaphore here, which no frame should pay for. Within the writer's turn only.
    struct SignalWriterStop {
        HANDLE event;
        std::atomic<bool>* set;
        void operator()() const noexcept {
            set->store(true);
            ::SetEvent(event);
        }
    };
    std::stop_token hooked_writer;
    std::optional<std::stop_callback<SignalWriterStop>> writer_stop_hook;

    void HookWriterStop(const std::stop_token& stop) {
        if (writer_stop_hook && hooked_writer == stop)
            return;
        writer_stop_hook.reset();
        hooked_writer = stop;
        if (hooked_writer.stop_possible())
            writer_stop_hook.emplace(hooked_writer,
                                     SignalWriterStop{writer_stop.get(), &writer_stop_set});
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
        return read_done.get() && write_done.get() && receive_stop.get() && writer_stop.get();
    }

    // One read into `buffer`: what is queued at once, or else the bytes that come next, as
    // soon as the first of them arrives. A quiet line costs no wake-ups but the look at the
    // port every kQuietLookMs. `got` is what the read brought.
    ReadEnd Read(HANDLE port, std::uint8_t* buffer, DWORD size, DWORD& got) {
        got = 0;
        if (!read_pending) {
            read = {};
            read.hEvent = read_done.ForOverlapped();
            if (::ReadFile(port, buffer, size, nullptr, &read))
                return CollectRead(port, true, got);
            const DWORD error = ::GetLastError();
            if (error != ERROR_IO_PENDING)
                return IsPortGoneError(error) ? ReadEnd::Gone : QuietAfterEmptyEnd();
            read_pending = true;
        }
        for (;;) {
            const HANDLE waits[] = {read_done.get(), receive_stop.get()};
            const DWORD woke = ::WaitForMultipleObjects(2, waits, FALSE, kQuietLookMs);
            if (woke == WAIT_OBJECT_0)
                return CollectRead(port, false, got);
            if (woke != WAIT_TIMEOUT)
                return ReadEnd::Stopped;
            if (!ClearErrorsAndCountInput(port))
                return ReadEnd::Gone;
        }
    }

    // Ends a read still pending and waits until it has ended, so that its record and the
    // buffer are no longer the driver's; the thread is ending, and bytes it brought go with it.
    void EndRead(HANDLE port) {
        if (!read_pending)
            return;
        ::CancelIoEx(port, &read);
        DWORD got = 0;
        ::GetOverlappedResult(port, &read, &got, TRUE);
        read_pending = false;
    }

private:
    // Collects the read that has ended: its bytes, the port gone, or nothing.
    ReadEnd CollectRead(HANDLE port, bool at_once, DWORD& got) {
        read_pending = false;
        const bool ok = ::GetOverlappedResult(port, &read, &got, FALSE);
        if (got > 0)
            return ReadEnd::Bytes;
        if (!ok && IsPortGoneError(::GetLastError()))
            return ReadEnd::Gone;
        if (!at_once)
            return ClearErrorsAndCountInput(port) ? ReadEnd::Quiet : ReadEnd::Gone;
        // The port is opened with reads that return what is queued; Wine's driver then waits
        // for the first byte when nothing is, Windows' returns at once. Such a driver is asked
        // once for reads that wait for the first byte, at most the quiet interval.
        if (!waiting_reads_asked) {
            waiting_reads_asked = true;
            if (UseWaitingReads(port, kQuietLookMs))
                return ReadEnd::Quiet;
        }
        return QuietAfterEmptyEnd();
    }

    // A read that ended at once without a byte and without the port gone, from a driver that
    // will not wait: the next look comes after the quiet interval, so it is never spun on.
    ReadEnd QuietAfterEmptyEnd() {
        return ::WaitForSingleObject(receive_stop.get(), kQuietLookMs) == WAIT_OBJECT_0
                   ? ReadEnd::Stopped
                   : ReadEnd::Quiet;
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
    port_->read_pending = false;
    port_->waiting_reads_asked = false;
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
// every byte, most often at once; a stop of the calling worker, or the end of the bound,
// cancels one still in progress, and the bytes it had sent count.
std::size_t SerialLink::WriteCopy(std::size_t length, WriteWait& wait) {
    // Reset before the look at the stop below, which catches one that came earlier.
    if (port_->writer_stop_set.exchange(false))
        ::ResetEvent(port_->writer_stop.get());
    port_->HookWriterStop(wait.stop);
    const HANDLE handle = port_->handle.load();
    OVERLAPPED& write = port_->write;
    write = {};
    write.hEvent = port_->write_done.ForOverlapped();
    DWORD written = 0;
    if (::WriteFile(handle, transmit_copy_, static_cast<DWORD>(length), nullptr, &write)) {
        ::GetOverlappedResult(handle, &write, &written, FALSE);
        return written;
    }
    if (::GetLastError() != ERROR_IO_PENDING)
        return 0;
    const auto limit_ms =
        static_cast<DWORD>(std::chrono::ceil<std::chrono::milliseconds>(wait.Left()).count());
    const HANDLE waits[] = {port_->write_done.get(), port_->writer_stop.get()};
    const DWORD result = wait.stop.stop_requested()
                             ? WAIT_OBJECT_0 + 1
                             : ::WaitForMultipleObjects(2, waits, FALSE, limit_ms);
    if (result != WAIT_OBJECT_0) {
        wait.expired = result == WAIT_TIMEOUT;
        ::CancelIoEx(handle, &write);
    }
    // Waits for the write to have ended, cancelled or not, before the record is used again.
    ::GetOverlappedResult(handle, &write, &written, TRUE);
    return written;
}

// Every write has waited until the driver took its bytes, which a serial driver does as it
// sends them.
void SerialLink::WaitUntilSent(WriteWait&) {}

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
    bool lost = false;
    while (!lost && !stop.stop_requested()) {
        std::uint32_t fed = 0;
        lost = ReadAvailable(fed) == ReadResult::PortLost;
    }
    port_->EndRead(port_->handle.load());
    return lost;
}

// One read: what is queued, or the next bytes to arrive; nothing when the line stayed quiet
// for the look at the port or the thread was asked to stop.
SerialLink::ReadResult SerialLink::ReadAvailable(std::uint32_t& fed) {
    fed = 0;
    DWORD got = 0;
    const Port::ReadEnd end =
        port_->Read(port_->handle.load(), read_buffer_, sizeof read_buffer_, got);
    if (end == Port::ReadEnd::Gone)
        return ReadResult::PortLost;
    if (end == Port::ReadEnd::Bytes) {
        // A reply handler's pause still owed ends before the bytes after its frame are looked
        // at. Settled here, once the read has waited for them, rather than before the read,
        // which would sleep it out in full after every answer.
        if (!SettleOwedPause())
            return ReadResult::Done;  // asked to stop: nothing more is delivered
        Deliver(std::span<const std::uint8_t>(read_buffer_, got));
        fed = got;
    }
    return ReadResult::Done;
}

}  // namespace tellwick
