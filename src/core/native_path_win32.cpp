// Windows paths are UTF-16: the conversion from and to the tool's UTF-8 texts is made here
// and nowhere else, and files are opened by their wide names.
#ifdef _WIN32

#include <share.h>
#include <stdio.h>
#include <windows.h>

#include <cerrno>
#include <cstring>

#include "core/native_path.h"

namespace tellwick {

// The standard library reads char8_t as UTF-8 and the native wide form as UTF-16. A text
// that is not UTF-8 names no file the tool could have been given; it is kept as bytes, so
// that the open fails and the message names what was given.
std::filesystem::path PathFromUtf8(std::string_view text) {
    try {
        return std::filesystem::path(
            std::u8string_view(reinterpret_cast<const char8_t*>(text.data()), text.size()));
    } catch (const std::exception&) {
        return std::filesystem::path(text);
    }
}

std::string Utf8FromPath(const std::filesystem::path& path) {
    try {
        const std::u8string text = path.u8string();
        return std::string(reinterpret_cast<const char*>(text.data()), text.size());
    } catch (const std::exception&) {
        return path.string();
    }
}

std::FILE* OpenFileForReading(const std::filesystem::path& path, FileOpenFailure& failure) {
    std::FILE* file = ::_wfsopen(path.c_str(), L"rb", _SH_DENYRW);
    if (file)
        return file;
    if (::GetLastError() == ERROR_SHARING_VIOLATION)
        failure = {ERROR_SHARING_VIOLATION, "Another program has the file open."};
    else
        failure = {errno, std::strerror(errno)};
    return nullptr;
}

}  // namespace tellwick

#endif
