/*
 * Measures the CPU cost of one wake-up. A forked child writes eight bytes into a pseudo-terminal's
 * master end every two milliseconds, while this thread sleeps in epoll on the raw slave end and
 * reads whatever has arrived. The answer is this thread's CPU over the whole loop divided by its
 * wake-ups.
 */
#include "wake_cost.h"

#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>

namespace tellwick::bench {
namespace {

constexpr int kWakeUps = 1000;
constexpr long kGapNs = 2'000'000;  // long enough that the reader is asleep at each write

// Counts only the calling thread's user plus system time, so the writer child's CPU stays out. For
// example, 1500 µs of user time and 500 µs of system time give 2000.
double ThreadCpuMicros() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e6 +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0)
            close(fd);
    }
};

}  // namespace

double MeasureWakeUpMicros() {
    Fd master{posix_openpt(O_RDWR | O_NOCTTY)};
    if (master.fd < 0 || grantpt(master.fd) != 0 || unlockpt(master.fd) != 0)
        return 0;
    Fd slave{open(ptsname(master.fd), O_RDWR | O_NOCTTY)};
    Fd epoll{epoll_create1(EPOLL_CLOEXEC)};
    if (slave.fd < 0 || epoll.fd < 0)
        return 0;
    termios raw{};
    tcgetattr(slave.fd, &raw);
    // Raw mode stops the line discipline from holding bytes until a newline or echoing them, so
    // each write can be read as soon as it lands.
    cfmakeraw(&raw);
    tcsetattr(slave.fd, TCSANOW, &raw);
    epoll_event interest{};
    interest.events = EPOLLIN;
    if (epoll_ctl(epoll.fd, EPOLL_CTL_ADD, slave.fd, &interest) != 0)
        return 0;

    const pid_t writer = fork();
    if (writer < 0)
        return 0;
    if (writer == 0) {
        const char bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        for (int i = 0; i < kWakeUps; ++i) {
            const timespec gap{0, kGapNs};
            nanosleep(&gap, nullptr);
            if (write(master.fd, bytes, sizeof bytes) != sizeof bytes)
                _exit(1);
        }
        _exit(0);
    }
    const double start = ThreadCpuMicros();
    // Counts the bytes still due rather than the reads. One read can take several writes' bytes,
    // so the count of wake-ups may end below kWakeUps.
    long wanted = 8L * kWakeUps;
    int wake_ups = 0;
    char buffer[256];
    while (wanted > 0) {
        epoll_event ready{};
        // If the writer dies, the five-second timeout ends the loop; wanted then stays above zero
        // and the result is 0.
        if (epoll_wait(epoll.fd, &ready, 1, 5000) <= 0)
            break;
        const ssize_t got = read(slave.fd, buffer, sizeof buffer);
        if (got <= 0)
            break;
        wanted -= got;
        ++wake_ups;
    }
    const double spent = ThreadCpuMicros() - start;
    int status = 0;
    waitpid(writer, &status, 0);
    // For example, 30000 µs spent over 1000 wake-ups gives 30 µs; a short or broken run gives 0.
    return wanted == 0 && wake_ups > 0 ? spent / wake_ups : 0;
}

}  // namespace tellwick::bench
