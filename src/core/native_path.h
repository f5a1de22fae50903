// File paths between the tool's texts, which are UTF-8 everywhere, and the system's own
// spelling of a path: UTF-16 on Windows, where the narrow calls would read the bytes in the
// ANSI code page and miss every name outside it; the bytes as they are elsewhere.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

namespace tellwick {

std::filesystem::path PathFromUtf8(std::string_view text);
std::string Utf8FromPath(const std::filesystem::path& path);

// Why a file could not be opened: the system's code and its words.
struct FileOpenFailure {
    int code = 0;
    std::string reason;
};

// Opens a file for reading in binary mode through the system's wide call where there is one.
// On Windows no other program may hold the file open meanwhile, nor open it while it is being
// read: a file that is still being written is refused rather than read half written. nullptr
// and `failure` set when it cannot be opened.
std::FILE* OpenFileForReading(const std::filesystem::path& path, FileOpenFailure& failure);

}  // namespace tellwick
