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

// Opens a file for reading in binary mode through the system's wide call where there is one;
// nullptr with errno set when it cannot be opened.
std::FILE* OpenFileForReading(const std::filesystem::path& path);

}  // namespace tellwick
