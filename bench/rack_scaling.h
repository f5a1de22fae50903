// Many devices at once: N simulated devices at 115200 baud, all updated by one tellwick-cli
// flash command, against one device in the same run.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tellwick::bench {

struct RackScalingOptions {
    std::string cli;                  // tellwick-cli
    std::string image_path;           // the image each device receives
    std::vector<std::uint8_t> image;  // its bytes, to check what each device received
    std::vector<int> device_counts;   // such as 1, 4, 8, 16
};

// Runs one update per device count and prints the table; false when an update failed or a
// device did not receive the image byte for byte.
bool RunRackScaling(const RackScalingOptions& options);

// "1,4,8,16" as numbers from 1 to 256; empty for a malformed list.
std::vector<int> ParseDeviceCounts(const std::string& text);

}  // namespace tellwick::bench
