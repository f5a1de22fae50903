// The image that several ports share: read once, before any port is touched, and only read
// from then on.
#pragma once

#include <optional>
#include <string>

#include "console_output.h"

namespace tellwick {
class FirmwareImage;
}

namespace tellwick::cli {

// Loads `path` into `image`; the reason, naming the file, when it cannot be used (an empty
// file included).
std::optional<std::string> LoadSharedImage(const std::string& path, FirmwareImage& image,
                                           ConsoleOutput& err);

}  // namespace tellwick::cli
