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
#include "support/temp_image_file.h"
#include "support/test_image.h"

namespace tellwick::cli::testing {

// An image of `size` bytes of the tests' sample firmware in a file of the test's own.
class ImageFile : public tellwick::testing::TempImageFile {
public:
    explicit ImageFile(std::size_t size, const std::string& name = "image")
        : TempImageFile(tellwick::testing::TestImage(size), name) {}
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
