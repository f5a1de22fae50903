// Where a station's records go, one line each, and the few things about the machine that a
// station asks of the system: whether a socket's port is there, the host's name.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace tellwick::cli {

class RecordSink {
public:
    virtual ~RecordSink() = default;
    // Any thread. Writes `line` and its end; the reason, naming the file, when it could not.
    virtual std::optional<std::string> Append(std::string_view line) = 0;
};

// A records file opened for appending. Each record goes out in one write and is flushed to
// disk before Append returns, so that a record is on the disk whole, or its line is cut
// short and its reader skips it. A file whose last line was cut short gets the end of that
// line first, so that the next record begins on a line of its own.
class RecordFile final : public RecordSink {
public:
    // The file, or throws std::runtime_error with the file's name and the system's reason.
    explicit RecordFile(const std::string& path);
    ~RecordFile() override;
    RecordFile(const RecordFile&) = delete;
    RecordFile& operator=(const RecordFile&) = delete;

    std::optional<std::string> Append(std::string_view line) override;

private:
    std::mutex mutex_;
    const std::string path_;
    std::intptr_t handle_ = -1;  // the file descriptor, or on Windows the file's HANDLE
};

// True when the port can be looked for and is there now: /dev/serial/by-path/… exists,
// COM7 is a device the system knows. A name that is there but cannot be looked at (behind a
// folder the user may not enter, a link that loops) counts as there: opening it says why.
bool PortIsPresent(const std::string& port);

// True when a port that is there but would not open, for the system's error `system_code`,
// may open by itself a moment later (a device going or coming while it was opened); false
// for a reason that stays until someone acts (a folder, a name that loops).
bool OpenRefusalPasses(int system_code);

// The name of the machine the station runs on.
std::string StationHostName();

}  // namespace tellwick::cli
