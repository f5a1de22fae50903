#include "devsim/pty_device.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <stop_token>
#include <thread>

#include "core/clock.h"
#include "devsim/device_logic.h"
#include "devsim/line_pacer.h"
#include "devsim/line_probe.h"
#include "devsim/output_queue.h"
#include "devsim/pseudo_terminal.h"
#include "devsim/reply_shaper.h"

namespace tellwick::devsim {
namespace {

// With the line emulated, bytes go out a few at a time, each group once its wire time is over.
constexpr std::size_t kPacedPiece = 16;

timespec ToTimespec(Clock::Duration d) {
    if (d < Clock::Duration::zero())
        d = Clock::Duration::zero();
    const auto ns = d.count();
    return timespec{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
}

}  // namespace

struct PtyDevice::Impl {
    explicit Impl(DeviceOptions opts)
        : options(std::move(opts)),
          clock(options.clock ? *options.clock : RealClock()),
          terminal(options.link_path),
          path(terminal.path()),
          shaper(options, output),
          logic(options, shaper),
          pacer(options.emulate_baud ? LinePacer::ByteTime(options.baud_rate)
                                     : std::chrono::nanoseconds::zero()) {
        wake_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (wake_fd < 0)
            throw std::runtime_error("cannot create the device's wake-up event");
        thread = std::jthread([this](std::stop_token stop) { Run(stop); });
    }

    ~Impl() {
        thread.request_stop();
        Wake();
        if (thread.joinable())
            thread.join();
        close(wake_fd);
    }

    void Wake() const {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto n = write(wake_fd, &one, sizeof one);
    }

    void Run(std::stop_token stop) {
        std::array<std::uint8_t, 4'096> chunk{};
        while (!stop.stop_requested()) {
            const DeviceTime now = clock.Now();
            std::optional<DeviceTime> wake;
            bool want_read = false;
            bool want_write = false;
            {
                std::lock_guard lock(mutex);
                Process(now, wake, want_write);
                want_read = terminal.is_open() && kInputCapacity - input_count >= chunk.size();
            }
            changed.notify_all();

            pollfd fds[2] = {{wake_fd, POLLIN, 0}, {terminal.master(), 0, 0}};
            if (want_read)
                fds[1].events |= POLLIN;
            if (want_write)
                fds[1].events |= POLLOUT;
            const nfds_t count = terminal.is_open() && fds[1].events ? 2 : 1;
            timespec timeout{};
            const timespec* timeout_ptr = nullptr;
            if (wake) {
                timeout = ToTimespec(clock.ToRealTime(*wake - now));
                timeout_ptr = &timeout;
            }
            if (ppoll(fds, count, timeout_ptr, nullptr) < 0 && errno != EINTR)
                break;
            if (fds[0].revents & POLLIN) {
                std::uint64_t value;
                [[maybe_unused]] const auto n = read(wake_fd, &value, sizeof value);
            }
            if (count == 2 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) {
                const ssize_t n = read(terminal.master(), chunk.data(), chunk.size());
                if (n > 0) {
                    Receive(std::span(chunk.data(), static_cast<std::size_t>(n)));
                } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
                    // Not expected while the device holds the slave side itself; avoid spinning.
                    PauseUnlessStopped(std::chrono::milliseconds(5), stop);
                }
            }
        }
    }

    void Receive(std::span<const std::uint8_t> bytes) {
        if (options.line_probe)
            options.line_probe->OnHostBytes(bytes, std::chrono::steady_clock::now());
        const DeviceTime seen = clock.Now();
        std::lock_guard lock(mutex);
        for (const std::uint8_t b : bytes) {
            const std::size_t at = (input_head + input_count) % kInputCapacity;
            input_bytes[at] = b;
            input_times[at] = pacer.byte_time().count() ? pacer.Arrive(seen) : seen;
            ++input_count;
        }
    }

    // A loopback line: the host's bytes go straight back, gathered into pieces so that a
    // frame takes one place in the output queue rather than one per byte.
    void EchoByte(std::uint8_t b, DeviceTime at) {
        if (echo_count == echo_bytes.size())
            FlushEcho();
        if (echo_count == 0)
            echo_time = at;
        echo_bytes[echo_count++] = b;
    }
    void FlushEcho() {
        if (echo_count > 0)
            output.Emit(std::span<const std::uint8_t>(echo_bytes.data(), echo_count), echo_time);
        echo_count = 0;
    }

    // Under the lock: hands the device the bytes that have arrived by now, lets it act on its
    // timers and writes the replies that are due.
    void Process(DeviceTime now, std::optional<DeviceTime>& wake, bool& want_write) {
        if (logic.mute_requested())
            muted = true;
        if (muted) {
            // Whatever the host sends is read and goes nowhere; nothing more leaves.
            input_count = 0;
            output.Clear();
            return;
        }
        while (input_count > 0 && input_times[input_head] <= now) {
            if (options.echo)
                EchoByte(input_bytes[input_head], input_times[input_head]);
            else
                logic.Feed(input_bytes[input_head], input_times[input_head]);
            input_head = (input_head + 1) % kInputCapacity;
            --input_count;
        }
        FlushEcho();
        logic.Tick(now);
        if (logic.line_drop_requested() && terminal.is_open()) {
            terminal.Close();
            output.Clear();
            input_count = 0;
        }
        if (logic.line_hold_requested() && terminal.is_open())
            terminal.HoldHostOutput();
        if (terminal.is_open())
            WriteDue(now, wake, want_write);
        const auto earliest = [&wake](DeviceTime t) {
            if (!wake || t < *wake)
                wake = t;
        };
        if (input_count > 0) {
            // Waking for every byte of an emulated line costs much and gains nothing: take
            // what has arrived in steps of at most a millisecond.
            const DeviceTime last = input_times[(input_head + input_count - 1) % kInputCapacity];
            earliest(std::min(last, input_times[input_head] + std::chrono::milliseconds(1)));
        }
        if (const auto deadline = logic.Deadline())
            earliest(*deadline);
    }

    void WriteDue(DeviceTime now, std::optional<DeviceTime>& wake, bool& want_write) {
        while (!output.empty()) {
            auto bytes = output.front_bytes();
            DeviceTime ready = output.front_time();
            if (pacer.byte_time().count()) {
                bytes = bytes.first(std::min(bytes.size(), kPacedPiece));
                ready = pacer.DepartureOf(ready, bytes.size());
            }
            if (now < ready) {
                wake = ready;
                return;
            }
            const ssize_t n = write(terminal.master(), bytes.data(), bytes.size());
            if (n <= 0) {
                if (n < 0 && (errno == EAGAIN || errno == EINTR))
                    want_write = true;
                return;
            }
            if (options.line_probe) {
                options.line_probe->OnDeviceBytes(bytes.first(static_cast<std::size_t>(n)),
                                                  std::chrono::steady_clock::now());
            }
            if (pacer.byte_time().count()) {
                pacer.Depart(pacer.DepartureOf(output.front_time(), static_cast<std::size_t>(n)));
            }
            output.Consume(static_cast<std::size_t>(n));
        }
    }

    static constexpr std::size_t kInputCapacity = 65'536;

    const DeviceOptions options;
    const Clock& clock;
    PseudoTerminal terminal;
    const std::string path;

    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    OutputQueue output;
    ReplyShaper shaper;
    DeviceLogic logic;
    LinePacer pacer;
    std::array<std::uint8_t, kInputCapacity> input_bytes{};
    std::array<std::uint8_t, OutputQueue::kPieceCapacity> echo_bytes{};
    std::size_t echo_count = 0;
    DeviceTime echo_time{};
    std::array<DeviceTime, kInputCapacity> input_times{};
    std::size_t input_head = 0;
    std::size_t input_count = 0;
    bool muted = false;

    int wake_fd = -1;
    std::jthread thread;
};

PtyDevice::PtyDevice(DeviceOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {}

PtyDevice::~PtyDevice() = default;

const std::string& PtyDevice::path() const {
    return impl_->path;
}

std::vector<std::vector<std::uint8_t>> PtyDevice::HostFrames() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->logic.host_frames();
}

void PtyDevice::ClearHostFrames() {
    std::lock_guard lock(impl_->mutex);
    impl_->logic.ClearHostFrames();
}

bool PtyDevice::WaitForHostFrames(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(impl_->mutex);
    return impl_->changed.wait_for(lock, timeout,
                                   [&] { return impl_->logic.host_frames().size() >= count; });
}

std::optional<UpdateSummary> PtyDevice::WaitForUpdate(std::chrono::milliseconds timeout) {
    std::unique_lock lock(impl_->mutex);
    // The summary is handed out once the DoneNotice has been written to the line.
    if (!impl_->changed.wait_for(lock, timeout, [&] {
            return impl_->logic.pending_summaries() > 0 && impl_->output.empty();
        })) {
        return std::nullopt;
    }
    return impl_->logic.TakeSummary();
}

std::uint32_t PtyDevice::violations() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->logic.violations();
}

std::vector<std::string> PtyDevice::violation_texts() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->logic.violation_texts();
}

std::optional<float> PtyDevice::last_calibration() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->logic.last_calibration();
}

int PtyDevice::last_target() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->logic.last_target();
}

void PtyDevice::SendRaw(const std::vector<std::uint8_t>& bytes) {
    {
        std::lock_guard lock(impl_->mutex);
        impl_->output.Emit(bytes, impl_->clock.Now());
    }
    impl_->Wake();
}

bool PtyDevice::line_dropped() const {
    std::lock_guard lock(impl_->mutex);
    return !impl_->terminal.is_open();
}

bool PtyDevice::WaitForLineDrop(std::chrono::milliseconds timeout) const {
    std::unique_lock lock(impl_->mutex);
    return impl_->changed.wait_for(lock, timeout, [&] { return !impl_->terminal.is_open(); });
}

void PtyDevice::Mute() {
    {
        std::lock_guard lock(impl_->mutex);
        impl_->muted = true;
    }
    impl_->Wake();
}

bool PtyDevice::muted() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->muted || impl_->logic.mute_requested();
}

std::uint64_t PtyDevice::host_frame_count() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->logic.host_frame_count();
}

}  // namespace tellwick::devsim
