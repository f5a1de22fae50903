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

FileKind KindOfFile(fs::file_type type) {
    switch (type) {
        case fs::file_type::directory:
            return FileKind::Folder;
        case fs::file_type::fifo:
            return FileKind::Pipe;
        case fs::file_type::character:
        case fs::file_type::block:
            return FileKind::Device;
        case fs::file_type::socket:
            return FileKind::Socket;
        default:
            return FileKind::Other;
    }
}

ImageFailure Failure(ImageFailureKind kind, const std::string& path, int code, std::string reason) {
    ImageFailure failure;
    failure.kind = kind;
    failure.path = path;
    failure.system_code = code;
    failure.reason = std::move(reason);
    return failure;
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

ImageResult ImageLoader::LoadImageFile() {
    const std::optional<std::string> chosen = bridge_.ChooseOpenFile("bin file(*.bin)", "*.bin");
    if (!chosen)
        return {};  // left without OK: everything stays as it was
    return Load(*chosen);
}

ImageResult ImageLoader::LoadFromPath(const std::string& path) {
    std::error_code ec;
    const fs::path full = fs::absolute(PathFromUtf8(path), ec);
    return Load(ec ? path : Utf8FromPath(full));
}

ImageResult ImageLoader::Load(const std::string& path) {
    bridge_.SetStatusText("Open File");
    bridge_.SetImagePath(path);

    // Every call below takes the system's own spelling of the path, never the UTF-8 text.
    const fs::path file_path = PathFromUtf8(path);
    // The kind of file is looked at before the file is opened, so that a named pipe cannot
    // hold the window in the open.
    std::error_code ec;
    const fs::file_status status = fs::status(file_path, ec);
    if (ec)
        return Refuse(Failure(ImageFailureKind::NotFound, path, ec.value(), ec.message()));
    if (!fs::is_regular_file(status)) {
        ImageFailure failure = Failure(ImageFailureKind::NotRegular, path, 0, {});
        failure.file_kind = KindOfFile(status.type());
        return Refuse(std::move(failure));
    }
    const std::uintmax_t length = fs::file_size(file_path, ec);
    if (ec)
        return Refuse(Failure(ImageFailureKind::NotFound, path, ec.value(), ec.message()));
    // An empty file is no image: taken, it would only make Start ask for a file later.
    if (length == 0)
        return Refuse(Failure(ImageFailureKind::Empty, path, 0, {}));
    if (length > FirmwareImage::kCapacity) {
        ImageFailure failure = Failure(ImageFailureKind::TooLarge, path, 0, {});
        failure.size = length;
        return Refuse(std::move(failure));
    }
    // Binary mode: the bytes as they are, with no line ends translated.
    FileOpenFailure open_failure;
    FileHandle file(OpenFileForReading(file_path, open_failure));
    if (!file.get()) {
        return Refuse(
            Failure(ImageFailureKind::NotFound, path, open_failure.code, open_failure.reason));
    }

    // From here on the store is overwritten, so the earlier image is gone whatever happens.
    const auto size = static_cast<std::uint32_t>(length);
    image_.size_ = 0;
    image_.path_.clear();
    int error = 0;
    const std::size_t got = ReadWhole(file.get(), image_.store_.get(), size, error);
    if (got != size) {
        ImageFailure failure = Failure(ImageFailureKind::ReadShort, path, error,
                                       error != 0 ? std::string(std::strerror(error)) : "");
        failure.size = size;
        failure.read = got;
        return Refuse(std::move(failure));
    }

    image_.size_ = size;
    image_.path_ = path;
    bridge_.SetStatusText("File Size: " + std::to_string(size) + "bytes");
    return {};
}

ImageResult ImageLoader::Refuse(ImageFailure failure) {
    // The path field shows the image that is loaded now, if any, before the failure is told.
    bridge_.SetImagePath(image_.path_);
    return {std::move(failure)};
}

}  // namespace tellwick
