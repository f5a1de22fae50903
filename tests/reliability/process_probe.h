// What the reliability tests look at from outside the code under test: the threads of this
// process, image files on disk, and a child program with a deadline.
#pragma once

#include <chrono>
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

struct ChildExit {
    bool started = false;
    bool killed = false;  // still running at the deadline
    int exit_code = -1;   // -1 when ended by a signal
    std::chrono::milliseconds elapsed{0};
    std::string err;  // what it wrote to stderr
};

// Runs a program (argv[0] is a path) with stdin and stdout on /dev/null; kills it at `deadline`.
ChildExit RunProgram(const std::vector<std::string>& argv, std::chrono::milliseconds deadline);

}  // namespace tellwick::testing
