// Records files, port presence and the host name on POSIX systems.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "core/shown_text.h"
#include "record_file.h"
#include "serial/port_enumeration.h"

namespace tellwick::cli {

namespace {

std::string Reason(const std::string& path, int error) {
    return ShownText(path) + ": " + std::strerror(error);
}

bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace

RecordFile::RecordFile(const std::string& path) : path_(path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        throw std::runtime_error("cannot open the records file " + Reason(path, errno));
    struct stat st {};
    char last = '\n';
    if (::fstat(fd, &st) == 0 && st.st_size > 0 && ::pread(fd, &last, 1, st.st_size - 1) == 1 &&
        last != '\n') {
        // The last record's write was cut short: its line ends here, unread.
        if (!WriteAll(fd, "\n") || ::fsync(fd) != 0) {
            const int error = errno;
            ::close(fd);
            throw std::runtime_error("cannot write to the records file " + Reason(path, error));
        }
    }
    handle_ = fd;
}

RecordFile::~RecordFile() {
    ::close(static_cast<int>(handle_));
}

std::optional<std::string> RecordFile::Append(std::string_view line) {
    std::string whole(line);
    whole += '\n';
    std::lock_guard lock(mutex_);
    if (!WriteAll(static_cast<int>(handle_), whole) || ::fsync(static_cast<int>(handle_)) != 0)
        return "cannot write the record to " + Reason(path_, errno);
    return std::nullopt;
}

bool PortIsPresent(const std::string& port) {
    struct stat st {};
    return ::stat(PortPathFromText(port).c_str(), &st) == 0 ||
           (errno != ENOENT && errno != ENOTDIR);
}

bool OpenRefusalPasses(int system_code) {
    switch (system_code) {
        case ENXIO:  // a terminal whose device has gone, or not yet come
        case ENODEV:
        case EIO:
        case EAGAIN:
        case EINTR:
            return true;
        default:
            return false;
    }
}

std::string StationHostName() {
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0)
        return {};
    return name;
}

}  // namespace tellwick::cli
