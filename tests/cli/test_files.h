// Image files as the console tool's end-to-end tests set them up, and the ports they look at.
#pragma once

#include "cli_process.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "port_probe.h"
#include "support/test_image.h"

namespace tellwick::cli::testing {

// A deterministic image of `size` bytes in a file of its own.
class ImageFile {
public:
    explicit ImageFile(std::size_t size, const std::string& name = "image") {
        path_ = std::filesystem::path(::testing::TempDir()) /
                (name + "_" + std::to_string(getpid()) + "_" + std::to_string(++counter_) + ".bin");
        bytes_ = tellwick::testing::TestImage(size);
        std::ofstream(path_, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes_.data()),
                   static_cast<std::streamsize>(bytes_.size()));
    }
    ~ImageFile() { std::filesystem::remove(path_); }
    std::string path() const { return path_.string(); }
    const std::vector<std::uint8_t>& bytes() const { return bytes_; }

private:
    static inline int counter_ = 0;
    std::filesystem::path path_;
    std::vector<std::uint8_t> bytes_;
};

inline bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The line that the tool ends a failure with, without its "tellwick-cli: ".
inline std::string Reason(const CliResult& r) {
    const std::string line = LastLine(r.err);
    return line.rfind("tellwick-cli: ", 0) == 0 ? line.substr(14) : "(no reason) " + line;
}

}  // namespace tellwick::cli::testing
