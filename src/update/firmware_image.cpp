#include "update/firmware_image.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "core/window_bridge.h"

namespace tellwick {

namespace {

// The limit as a user reads it in a message; the status text shows sizes without separators.
constexpr std::string_view kCapacityText = "2,310,720 bytes";
static_assert(FirmwareImage::kCapacity == 2'310'720);

// Closes the file on every way out of a load.
class FileHandle {
public:
    explicit FileHandle(int fd) : fd_(fd) {}
    ~FileHandle() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

std::string KindOfFile(mode_t mode) {
    if (S_ISDIR(mode))
        return "It is a folder.";
    if (S_ISFIFO(mode))
        return "It is a named pipe.";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "It is a device.";
    if (S_ISSOCK(mode))
        return "It is a socket.";
    return "It is not a file that holds an image.";
}

// Reads exactly `count` bytes unless the file fails or ends first. Returns the count read;
// `error` is the errno of a failed read, 0 when the file simply ended.
std::size_t ReadWhole(int fd, std::uint8_t* out, std::size_t count, int& error) {
    std::size_t done = 0;
    error = 0;
    while (done < count) {
        const ssize_t got = ::read(fd, out + done, count - done);
        if (got > 0) {
            done += static_cast<std::size_t>(got);
        } else if (got == 0) {
            break;
        } else if (errno != EINTR) {
            error = errno;
            break;
        }
    }
    return done;
}

}  // namespace

// Nothing reads the store past the loaded size, so it is left uninitialised: the pages of a
// store that is never loaded (an engine that sends a shared image) take no memory.
FirmwareImage::FirmwareImage() : store_(new std::uint8_t[kCapacity]) {}

void ImageLoader::LoadImageFile() {
    const std::optional<std::string> chosen = bridge_.ChooseOpenFile("bin file(*.bin)", "*.bin");
    if (!chosen)
        return;  // left without OK: everything stays as it was
    Load(*chosen);
}

bool ImageLoader::LoadFromPath(const std::string& path) {
    std::error_code ec;
    const std::filesystem::path full = std::filesystem::absolute(path, ec);
    return Load(ec ? path : full.string());
}

bool ImageLoader::Load(const std::string& path) {
    bridge_.SetStatusText("Open File");
    bridge_.SetImagePath(path);

    // Non-blocking, so that a named pipe cannot hold the window in open(); no controlling
    // terminal, should the path name one.
    FileHandle file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (file.get() < 0) {
        return Refuse(path + "\nwas not found.", std::strerror(errno));
    }

    struct stat info {};
    if (::fstat(file.get(), &info) != 0) {
        return Refuse(path + "\nwas not found.", std::strerror(errno));
    }
    if (!S_ISREG(info.st_mode)) {
        return Refuse(path + "\nis not a regular file.", KindOfFile(info.st_mode));
    }
    if (info.st_size > static_cast<off_t>(FirmwareImage::kCapacity)) {
        return Refuse(
            path + "\nis too large: an image holds at most " + std::string(kCapacityText) + ".",
            "The file holds " + std::to_string(info.st_size) + " bytes.");
    }

    // From here on the store is overwritten, so the earlier image is gone whatever happens.
    const auto size = static_cast<std::uint32_t>(info.st_size);
    image_.size_ = 0;
    image_.path_.clear();
    int error = 0;
    const std::size_t got = ReadWhole(file.get(), image_.store_.get(), size, error);
    if (got != size) {
        const std::string detail = error != 0 ? std::string(std::strerror(error))
                                              : "The file ended after " + std::to_string(got) +
                                                    " of " + std::to_string(size) + " bytes.";
        return Refuse(path + "\ncould not be read whole.", detail);
    }

    image_.size_ = size;
    image_.path_ = path;
    bridge_.SetStatusText("File Size: " + std::to_string(size) + "bytes");
    return true;
}

bool ImageLoader::Refuse(const std::string& text, const std::string& detail) {
    // The path field shows the image that is loaded now, if any, before the box is read.
    bridge_.SetImagePath(image_.path_);
    bridge_.ShowMessage(text, MessageIcon::StopIcon, detail);
    return false;
}

}  // namespace tellwick
