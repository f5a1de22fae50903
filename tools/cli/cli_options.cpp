#include "cli_options.h"
#include "core/native_path.h"
#include "core/shown_text.h"

#include <CLI/CLI.hpp>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <set>

#include "records_command.h"
#include "serial/port_enumeration.h"
#include "time_limits.h"

namespace tellwick::cli {

namespace {

#ifdef _WIN32
constexpr const char* kPortHelp = "Serial port: COM and its number, such as COM3";
#else
constexpr const char* kPortHelp = "Serial port: a path such as /dev/ttyUSB0, or a name under /dev";
#endif

// An option of seconds, such as --timeout: a number from 0 up, 0 waiting for ever.
void AddSecondsOption(CLI::App& sub, const std::string& names, std::optional<double>& seconds,
                      const std::string& help) {
    sub.add_option_function<std::string>(
           names, [&seconds](const std::string& text) { seconds = ParseTimeoutText(text); }, help)
        ->check(CLI::Validator(
            [](std::string& text) {
                return ParseTimeoutText(text)
                           ? std::string()
                           : "'" + text + "' is not a number of seconds from 0 up";
            },
            ""))
        ->type_name("SECONDS");
}

void AddTimeoutOption(CLI::App& sub, CliRequest& request, const std::string& timeout_help) {
    AddSecondsOption(sub, "-t,--timeout", request.timeout_s, timeout_help);
}

// --port and --timeout for the subcommands that talk to one device.
void AddPortOptions(CLI::App& sub, CliRequest& request, const std::string& timeout_help) {
    sub.add_option("-p,--port", request.port, kPortHelp)->required();
    AddTimeoutOption(sub, request, timeout_help);
}

// --port as often as the user names a port.
void AddRepeatedPortOption(CLI::App& sub, CliRequest& request, const std::string& help) {
    sub.add_option("-p,--port", request.ports, help)
        ->expected(1)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
        ->type_name("PORT");
}

// The ports of a --ports-from file: one a line; blank lines and lines that begin with '#'
// are skipped, blanks around a name are not part of it.
std::vector<std::string> ReadPortsFile(const std::string& file) {
    std::ifstream in(PathFromUtf8(file));
    if (!in)
        throw CLI::ValidationError("--ports-from", file + ": " + std::strerror(errno));
    std::vector<std::string> ports;
    std::string line;
    while (std::getline(in, line)) {
        const auto first = line.find_first_not_of(" \t\r");
        if (first == std::string::npos || line[first] == '#')
            continue;
        ports.push_back(line.substr(first, line.find_last_not_of(" \t\r") - first + 1));
    }
    if (in.bad())
        throw CLI::ValidationError("--ports-from", file + ": cannot be read");
    if (ports.empty())
        throw CLI::ValidationError("--ports-from", file + " names no port");
    return ports;
}

// Two engines on one port would fight over it: each port may be named once.
void RefuseRepeatedPorts(const std::vector<std::string>& ports) {
    std::set<std::string> seen;
    for (const auto& port : ports) {
        if (!seen.insert(PortIdentity(port)).second)
            throw CLI::ValidationError("--port", port + " is named more than once");
    }
}

// --target for the commands that update a device.
void AddTargetOption(CLI::App& sub, CliRequest& request) {
    sub.add_option_function<std::string>(
           "--target",
           [&request](const std::string& name) {
               request.target_index = name == "main" ? 0 : name == "panel" ? 1 : 2;
           },
           "Update target: main (Main Board, the default), panel (Panel) or spi (SPI Flash)")
        ->check(CLI::IsMember({"main", "panel", "spi"}))
        ->type_name("TARGET");
}

// The ports named with --port and --ports-from, each once; at least one.
void GatherPorts(CliRequest& request, const std::string& ports_file) {
    if (!ports_file.empty()) {
        const auto listed = ReadPortsFile(ports_file);
        request.ports.insert(request.ports.end(), listed.begin(), listed.end());
    }
    if (request.ports.empty())
        throw CLI::RequiredError("--port or --ports-from");
    RefuseRepeatedPorts(request.ports);
    request.port = request.ports.front();
}

}  // namespace

std::optional<std::string> CanonicalVersionText(const std::string& text) {
    std::string canonical;
    std::size_t begin = 0;
    for (int i = 0; i < 3; ++i) {
        const std::size_t dot = i < 2 ? text.find('.', begin) : text.size();
        if (dot == std::string::npos || dot == begin || dot - begin > 3)
            return std::nullopt;
        const std::string digits = text.substr(begin, dot - begin);
        if (digits.find_first_not_of("0123456789") != std::string::npos)
            return std::nullopt;
        const int value = std::stoi(digits);
        if (value > 255)
            return std::nullopt;
        canonical += (i ? "." : "") + std::to_string(value);
        begin = dot + 1;
    }
    return canonical;
}

std::variant<CliRequest, int> ParseArguments(int argc, const char* const* argv, std::ostream& out,
                                             std::ostream& err) {
    CliRequest request;
    const std::string service_timeout_help =
        "Give up after this many seconds without the device's answer; 0 waits for ever "
        "(default 3)";
    CLI::App app{
        "Updates the firmware of an Orlam wireless system device over a serial line, "
        "and reads its version and temperature.",
        "tellwick-cli"};
    app.set_version_flag("--version", TELLWICK_VERSION);
    // A usage error may quote what was given (a port, a file, an argument not expected).
    app.failure_message([](const CLI::App* failed, const CLI::Error& e) {
        const std::string what = e.what();
        return ShownText(what) + CLI::FailureMessage::simple(failed, e).substr(what.size());
    });
    app.require_subcommand(1);
    app.add_flag(
        "--trace", request.trace,
        "Print every frame sent (>) and received (<) on stderr: seconds from the start, "
        "the message's name, its bytes in hex; bytes that make no frame as Noise. A reply "
        "that came when nothing awaited it is followed by a line such as \"StatusReply 0x22 "
        "out of turn (phase Connecting): ignored\": it changed nothing and answered nothing. "
        "Such lines are normal where the tool repeats a request that the device has already "
        "answered: during the 1 s pause after the target's answer, about 60 of them, one "
        "for each repeated target selection");
    app.add_flag(
        "--json", request.json,
        "At the end, print one JSON object on stdout instead of the answer: port, "
        "command, result, reason, and for flash target, image, size, crc16, blocks, "
        "blocks_accepted, resends, stray_acceptances, seconds (and version with --read-version); "
        "records prints its summary so");
    app.fallthrough();  // --trace may follow the subcommand too
    app.footer(
        "Exit status: 0 success, 1 failure (the reason is the last line on stderr; output "
        "that could not be written is a failure too), 2 usage error.\nProgress and status go "
        "to stderr; answers (ports, version, temperature) to stdout. SIGINT, SIGTERM and "
        "SIGHUP stop an update as Stop does, close the port and exit 1.");

    auto* ports =
        app.add_subcommand("ports", "List the serial ports: the path, a tab, the description");
    ports->add_flag(
        "--watch", request.watch,
        "Instead of the list, print a line for each port plugged in or pulled out: \"added\" "
        "or \"removed\", a tab, the path, a tab, the description; until Ctrl-C, SIGTERM or "
        "SIGHUP, which end it with status 0. Links to terminals in the directory named by "
        "TELLWICK_PORT_LINKS are ports too (Linux)");
    auto* flash = app.add_subcommand(
        "flash",
        "Program a firmware image into the device; with several ports, into every device at "
        "once, each on its own port and threads, then a table of each port's result (exit 0 "
        "only when every port succeeded; with --json one record per port)");
    AddRepeatedPortOption(*flash, request,
                          std::string(kPortHelp) + "; give it once for each port to update");
    std::string ports_file;
    flash->add_option("--ports-from", ports_file, "Also update the ports in FILE, one a line")
        ->type_name("FILE");
    AddTimeoutOption(*flash, request,
                     "Stop the update and fail after this many seconds; 0 waits for ever "
                     "(default: " +
                         DefaultFlashRule() + "); for each port on its own");
    AddSecondsOption(*flash, "--connect-timeout", request.connect_timeout_s,
                     "Fail when the device has not answered the reset request, or then the "
                     "target selection, within this many seconds; 0 waits for ever (default " +
                         SecondsText(kConnectTimeoutS) + "); within the --timeout deadline");
    flash->add_option("-i,--image", request.image, "Raw firmware image file")
        ->required()
        ->type_name("FILE");
    AddTargetOption(*flash, request);
    flash->add_flag("--read-version", request.read_version,
                    "After a successful update, read the device's version (3 s at most) and "
                    "print it, or give it in the JSON record");
    auto* version = app.add_subcommand("version", "Print the device's firmware version");
    AddPortOptions(*version, request, service_timeout_help);
    auto* temperature = app.add_subcommand("temperature", "Print the device's temperature");
    AddPortOptions(*temperature, request, service_timeout_help);
    auto* calibrate =
        app.add_subcommand("calibrate", "Send a calibration temperature to the device");
    AddPortOptions(*calibrate, request, service_timeout_help);
    calibrate->add_option("value", request.calibration_text, "The temperature, such as 25.5 or -10")
        ->required()
        ->type_name("VALUE");

    auto* probe = app.add_subcommand(
        "probe",
        "Send a VersionRequest to each named port, or to every port that `ports` lists, and "
        "print the ports that answer with their version (path, a tab, the version). Without "
        "--port it is the only command that writes to ports not named one by one: whatever "
        "is attached to any listed port receives the request");
    AddRepeatedPortOption(*probe, request,
                          "A port to probe; give it once for each (default: every listed port)");
    AddTimeoutOption(*probe, request, service_timeout_help);

    auto* station = app.add_subcommand(
        "station",
        "Run a production station: every socket (a port named) serves board after board on "
        "its own (it waits for a board, flashes it, reads its version, records it and waits "
        "for it to leave) until SIGINT, SIGTERM or SIGHUP, which stop every update in progress "
        "as Stop does and record it as interrupted; then it prints each socket's counts and "
        "exits 0 (1 when a record could not be written). Never writes to a port not named");
    AddRepeatedPortOption(*station, request,
                          std::string(kPortHelp) +
                              "; a socket of the station, such as a /dev/serial/by-path/ name "
                              "(Windows: COMn); give it once for each socket; it may appear "
                              "only when a board is plugged in");
    std::string station_ports_file;
    station
        ->add_option("--ports-from", station_ports_file, "Also serve the ports in FILE, one a line")
        ->type_name("FILE");
    station->add_option("-i,--image", request.image, "Raw firmware image file, read once at start")
        ->required()
        ->type_name("FILE");
    AddTargetOption(*station, request);
    station
        ->add_option_function<std::string>(
            "--expect-version",
            [&request](const std::string& text) {
                request.expected_version = CanonicalVersionText(text);
            },
            "Fail a board that reports another version after its update")
        ->check(CLI::Validator(
            [](std::string& text) {
                return CanonicalVersionText(text)
                           ? std::string()
                           : "'" + text + "' is not a version X.Y.Z of numbers 0 to 255";
            },
            ""))
        ->type_name("X.Y.Z");
    station
        ->add_option("--records", request.records_path,
                     "Append one JSON record per board to FILE, each flushed to disk before the "
                     "socket shows its result (default: stdout)")
        ->type_name("FILE");
    AddTimeoutOption(*station, request,
                     "Fail a board whose update has not ended this many seconds after it "
                     "answered; 0 waits for ever (default: " +
                         DefaultFlashRule() + ")");
    AddSecondsOption(*station, "--connect-timeout", request.connect_timeout_s,
                     "Fail a board that answered but not the target selection within this many "
                     "seconds; 0 waits for ever (default " +
                         SecondsText(kConnectTimeoutS) + ")");

    auto* records = app.add_subcommand(
        "records",
        "Summarise a station's records file: boards, passed, failed, yield, by socket and by "
        "failure reason; torn or unreadable lines are named on stderr and not counted");
    records->add_option("file", request.records_path, "The records file")
        ->required()
        ->type_name("FILE");
    records
        ->add_option("--since", request.since,
                     "Only the records from this UTC time on, written as the records write it "
                     "or a beginning of it: 2026-12-17, 2026-12-17T06:00")
        ->type_name("TIME")
        ->check(CLI::Validator(
            [](const std::string& text) {
                return IsRecordsTime(text)
                           ? std::string()
                           : "not a UTC time as the records write it (2026-12-17T06:00:00Z) "
                             "or a beginning of it (2026-12-17, 2026-12-17T06:00): " +
                                 text;
            },
            "TIME"));
    records->add_flag("--csv", request.csv,
                      "Print the records as CSV (a header row, then one row per record) instead "
                      "of the summary");

    try {
        app.parse(argc, argv);
        if (flash->parsed()) {
            GatherPorts(request, ports_file);
            if (request.trace && request.ports.size() > 1)
                throw CLI::ValidationError("--trace", "traces one port only; name a single --port");
        }
        if (station->parsed()) {
            GatherPorts(request, station_ports_file);
            if (request.trace)
                throw CLI::ValidationError("--trace", "is not taken by station");
        }
        if (probe->parsed())
            RefuseRepeatedPorts(request.ports);
        if (records->parsed() && request.json && request.csv)
            throw CLI::ValidationError("--json",
                                       "and --csv are two forms of the records; give one");
    } catch (const CLI::ParseError& e) {
        const int status = app.exit(e, out, err);
        return status == 0 ? kExitSuccess : kExitUsage;
    }

    if (ports->parsed()) {
        request.command = Command::Ports;
    } else if (flash->parsed()) {
        request.command = Command::Flash;
    } else if (version->parsed()) {
        request.command = Command::Version;
    } else if (temperature->parsed()) {
        request.command = Command::Temperature;
    } else if (probe->parsed()) {
        request.command = Command::Probe;
    } else if (station->parsed()) {
        request.command = Command::Station;
    } else if (records->parsed()) {
        request.command = Command::Records;
    } else {
        request.command = Command::Calibrate;
    }
    if ((request.command == Command::Version || request.command == Command::Temperature ||
         request.command == Command::Calibrate || request.command == Command::Probe) &&
        !request.timeout_s) {
        request.timeout_s = kServiceTimeoutS;
    }
    return request;
}

}  // namespace tellwick::cli
