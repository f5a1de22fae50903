#include "update/firmware_image.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "core/native_path.h"
#include "core/window_bridge.h"

namespace tellwick {

namespace {

namespace fs = std::filesystem;

// The limit as a user reads it in a message; the status text shows sizes without separators.
constexpr std::string_view kCapacityText = "2,310,720 bytes";
static_assert(FirmwareImage::kCapacity == 2'310'720);

// Closes the file on every way out of a load.
class FileHandle {
public:
    explicit FileHandle(std::FILE* file) : file_(file) {}
    ~FileHandle() {
        if (file_)
            std::fclose(file_);
    }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    std::FILE* get() const { return file_; }

private:
    std::FILE* file_;
};

std::string KindOfFile(fs::file_type type) {
    switch (type) {
        case fs::file_type::directory:
            return "It is a folder.";
        case fs::file_type::fifo:
            return "It is a named pipe.";
        case fs::file_type::character:
        case fs::file_type::block:
            return "It is a device.";
        case fs::file_type::socket:
            return "It is a socket.";
        default:
            return "It is not a file that holds an image.";
    }
}

// Reads exactly `count` bytes unless the file fails or ends first. Returns the count read;
// `error` is the errno of a failed read, 0 when the file simply ended.
std::size_t ReadWhole(std::FILE* file, std::uint8_t* out, std::size_t count, int& error) {
    errno = 0;
    const std::size_t done = std::fread(out, 1, count, file);
    error = done < count && std::ferror(file) ? (errno != 0 ? errno : EIO) : 0;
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
    const fs::path full = fs::absolute(PathFromUtf8(path), ec);
    return Load(ec ? path : Utf8FromPath(full));
}

bool ImageLoader::Load(const std::string& path) {
    bridge_.SetStatusText("Open File");
    bridge_.SetImagePath(path);

    // Every call below takes the system's own spelling of the path, never the UTF-8 text.
    const fs::path file_path = PathFromUtf8(path);
    // The kind of file is looked at before the file is opened, so that a named pipe cannot
    // hold the window in the open.
    std::error_code ec;
    const fs::file_status status = fs::status(file_path, ec);
    if (ec)
        return Refuse(path + "\nwas not found.", ec.message());
    if (!fs::is_regular_file(status))
        return Refuse(path + "\nis not a regular file.", KindOfFile(status.type()));
    const std::uintmax_t length = fs::file_size(file_path, ec);
    if (ec)
        return Refuse(path + "\nwas not found.", ec.message());
    // An empty file is no image: taken, it would only make Start ask for a file later.
    if (length == 0)
        return Refuse(path + "\nis empty.", "A firmware image holds at least one byte.");
    if (length > FirmwareImage::kCapacity) {
        return Refuse(
            path + "\nis too large: an image holds at most " + std::string(kCapacityText) + ".",
            "The file holds " + std::to_string(length) + " bytes.");
    }
    // Binary mode: the bytes as they are, with no line ends translated.
    FileHandle file(OpenFileForReading(file_path));
    if (!file.get())
        return Refuse(path + "\nwas not found.", std::strerror(errno));

    // From here on the store is overwritten, so the earlier image is gone whatever happens.
    const auto size = static_cast<std::uint32_t>(length);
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
