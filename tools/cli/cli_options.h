// The console tool's command line: what the user asked for, as parsed by CLI11.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <variant>
#include <vector>

namespace tellwick::cli {

enum class Command { Ports, Flash, Version, Temperature, Calibrate, Probe, Station, Records };

struct CliRequest {
    Command command = Command::Ports;
    std::string port;
    // flash: every port named, in order (--port and --ports-from); with more than one they
    // are updated at once. probe: the ports named, or none to probe every port listed.
    std::vector<std::string> ports;
    std::string image;
    int target_index = 0;  // 0 main, 1 panel, 2 spi
    // --timeout in seconds, 0 or too large to count for no limit. Nothing for flash's
    // default, which follows the image size; the service commands get 3 s.
    std::optional<double> timeout_s;
    // flash --connect-timeout: how long the reset request, and then the target selection,
    // wait for the device's answer; 0 or too large to count for no limit; nothing for 10 s.
    std::optional<double> connect_timeout_s;
    std::string calibration_text;
    bool trace = false;
    bool json = false;          // one JSON record on stdout at the end
    bool read_version = false;  // flash: read the version after the update
    bool watch = false;         // ports: print each port that comes or goes until ended
    // station: the version every board must report after its update ("1.2.10"); where the
    // records go (empty: stdout). records: the file to read.
    std::optional<std::string> expected_version;
    std::string records_path;
    // records: only those from this UTC time on; CSV instead of the summary.
    std::string since;
    bool csv = false;
};

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

// The version "X.Y.Z" of three numbers 0 to 255, as a device reports it ("1.2.10" for
// "01.2.10"); nothing for any other text.
std::optional<std::string> CanonicalVersionText(const std::string& text);

// The request, or the exit status when the arguments end the run themselves (--help and
// --version: 0; a usage error: 2, with its text written to `err`).
std::variant<CliRequest, int> ParseArguments(int argc, const char* const* argv, std::ostream& out,
                                             std::ostream& err);

}  // namespace tellwick::cli
