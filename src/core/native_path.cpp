#include "core/native_path.h"

#include <cerrno>
#include <cstring>

#ifndef _WIN32

namespace tellwick {

// A POSIX path is a string of bytes: whatever the user gave is used as it is.
std::filesystem::path PathFromUtf8(std::string_view text) {
    return std::filesystem::path(text);
}

std::string Utf8FromPath(const std::filesystem::path& path) {
    return path.string();
}

std::FILE* OpenFileForReading(const std::filesystem::path& path, FileOpenFailure& failure) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        failure = {errno, std::strerror(errno)};
    return file;
}

}  // namespace tellwick

#endif
