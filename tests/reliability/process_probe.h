// What the reliability tests look at from outside the code under test: the threads of this
// process and image files on disk.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/test_image.h"
#include "support/thread_probe.h"

namespace tellwick::testing {

// A file that holds `bytes`, removed when the object goes.
class TempImageFile {
public:
    explicit TempImageFile(const std::vector<std::uint8_t>& bytes);
    ~TempImageFile();
    TempImageFile(const TempImageFile&) = delete;
    TempImageFile& operator=(const TempImageFile&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

}  // namespace tellwick::testing
