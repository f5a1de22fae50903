// An image file of the test's own, holding the bytes given, removed when the object goes.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace tellwick::testing {

class TempImageFile {
public:
    // `name` begins the file's name, for the messages that show its path.
    explicit TempImageFile(std::vector<std::uint8_t> bytes, const std::string& name = "image")
        : bytes_(std::move(bytes)) {
        std::string pattern = ::testing::TempDir() + name + "-XXXXXX";
        const int fd = ::mkstemp(pattern.data());
        if (fd < 0) {
            ADD_FAILURE() << "mkstemp " << pattern;
            return;
        }
        ::close(fd);
        path_ = pattern;
        std::ofstream(path_, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes_.data()),
                   static_cast<std::streamsize>(bytes_.size()));
    }
    ~TempImageFile() {
        if (!path_.empty())
            ::unlink(path_.c_str());
    }
    TempImageFile(const TempImageFile&) = delete;
    TempImageFile& operator=(const TempImageFile&) = delete;

    const std::string& path() const { return path_; }
    const std::vector<std::uint8_t>& bytes() const { return bytes_; }

private:
    std::vector<std::uint8_t> bytes_;
    std::string path_;
};

}  // namespace tellwick::testing
