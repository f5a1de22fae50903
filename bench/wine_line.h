// The Windows build under Wine against the Linux build, each updating one simulated device on
// the same paced line: COM1 is mapped through Wine's registry to a link to the device's
// pseudo-terminal, as the Windows end-to-end run does. Runs only inside
// scripts/windows/sandbox.sh, which keeps the machine's own serial ports out of Wine's reach.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tellwick::bench {

struct WineLineOptions {
    std::string linux_cli;            // tellwick-cli
    std::string windows_cli;          // tellwick-cli.exe
    std::string work_dir;             // for the link and the counts
    std::string image_path;           // the image the device receives
    std::vector<std::uint8_t> image;  // its bytes
};

// Prints the table; false when an update failed, or when not run inside the sandbox.
bool RunWineLine(const WineLineOptions& options);

}  // namespace tellwick::bench
