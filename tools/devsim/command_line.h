// The command line of tellwick-devsim.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "devsim/device_options.h"

namespace tellwick::devsim {

struct CommandLine {
    DeviceOptions device;
    int devices = 1;           // independent devices, one terminal each
    int updates = 0;           // exit after this many updates; 0 runs until stopped
    std::string image_out;     // where to write each received image
    std::string summary_file;  // where to append each summary line
    bool help = false;
};

// Parses the arguments after the program name. On a mistake, returns nothing and puts the
// reason in `error`.
std::optional<CommandLine> ParseCommandLine(const std::vector<std::string>& args,
                                            std::string& error);

// The text that --help prints.
std::string HelpText();

}  // namespace tellwick::devsim
