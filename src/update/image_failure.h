// Why a firmware image file cannot be used, as a value: what failed, the file, and the
// system's reason. The front ends turn it into words (engine/failure_text.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tellwick {

enum class ImageFailureKind {
    NotFound,    // the file cannot be found or opened
    NotRegular,  // a folder, a pipe, a device or a socket
    Empty,       // it holds no byte
    TooLarge,    // larger than the device takes
    ReadShort,   // it could not be read whole
};

// What the path names when it is no regular file.
enum class FileKind { Folder, Pipe, Device, Socket, Other };

struct ImageFailure {
    ImageFailureKind kind = ImageFailureKind::NotFound;
    std::string path;
    int system_code = 0;  // errno or the system's error code; 0 where there is none
    std::string reason;   // the system's text for system_code
    FileKind file_kind = FileKind::Other;  // NotRegular
    std::uintmax_t size = 0;               // TooLarge, ReadShort: the file's length
    std::uintmax_t read = 0;               // ReadShort: the bytes read before it ended
};

// What a load came to: true when the image was loaded (or the chooser was left).
struct ImageResult {
    std::optional<ImageFailure> failure;
    explicit operator bool() const { return !failure; }
};

}  // namespace tellwick
