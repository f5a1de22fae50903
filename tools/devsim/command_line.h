// The command line of tellwick-devsim.
#pragma once

#include <chrono>
#include <map>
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
    // --write-sample: write the sample firmware image (SampleImage) to this file and exit.
    std::string sample_file;
    std::size_t sample_bytes = 65'536;

    // A sequence of boards on one socket (--boards): each arrives, takes its update, stays
    // for `board_stay` after its update ended (or its line dropped, or at most `board_most`
    // after it came), then leaves; the next arrives `board_gap` later.
    int boards = 0;
    std::chrono::milliseconds board_stay{3000};
    std::chrono::milliseconds board_gap{500};
    std::chrono::milliseconds board_most{60'000};
    enum class Leave {
        Unlink,  // the terminal and its link go away, as a board with its own USB adapter
        Silent,  // the board falls silent on a socket that stays, as a fixed adapter
    } leave = Leave::Unlink;
    // Further options of board I, as given to --board I:OPTIONS.
    std::map<int, std::vector<std::string>> board_options;
    std::vector<std::string> args;  // the command line as given
};

// The options of board `index` of a sequence: those of every board, then its own.
DeviceOptions BoardOptions(const CommandLine& cl, int index);

// The seed of the fault dice of board `board` on socket `socket` (-1: the only socket), so
// that a sequence repeats board by board for the same --seed.
std::uint32_t BoardSeed(std::uint32_t seed, int socket, int board);

// Parses the arguments after the program name. On a mistake, returns nothing and puts the
// reason in `error`.
std::optional<CommandLine> ParseCommandLine(const std::vector<std::string>& args,
                                            std::string& error);

// The text that --help prints.
std::string HelpText();

}  // namespace tellwick::devsim
