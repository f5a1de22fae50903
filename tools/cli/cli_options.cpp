#include "cli_options.h"

#include <CLI/CLI.hpp>

namespace tellwick::cli {

namespace {

constexpr double kServiceTimeoutS = 3.0;
#ifdef _WIN32
constexpr const char* kPortHelp = "Serial port: COM and its number, such as COM3";
#else
constexpr const char* kPortHelp = "Serial port: a path such as /dev/ttyUSB0, or a name under /dev";
#endif

// --port and --timeout for the subcommands that talk to the device.
void AddPortOptions(CLI::App& sub, CliRequest& request, std::optional<double> default_timeout) {
    sub.add_option("-p,--port", request.port, kPortHelp)->required();
    auto* timeout = sub.add_option_function<double>(
        "-t,--timeout", [&request](double s) { request.timeout_s = s; },
        default_timeout ? "Give up after this many seconds without the device's answer (default 3)"
                        : "Stop the update and fail after this many seconds (default: wait "
                          "as long as the update takes)");
    timeout->check(CLI::PositiveNumber)->type_name("SECONDS");
}

}  // namespace

std::variant<CliRequest, int> ParseArguments(int argc, const char* const* argv, std::ostream& out,
                                             std::ostream& err) {
    CliRequest request;
    CLI::App app{
        "Updates the firmware of an Orlam wireless system device over a serial line, "
        "and reads its version and temperature.",
        "tellwick-cli"};
    app.set_version_flag("--version", TELLWICK_VERSION);
    app.require_subcommand(1);
    app.add_flag("--trace", request.trace,
                 "Print every frame sent (>) and received (<) as timestamped hex on stderr");
    app.fallthrough();  // --trace may follow the subcommand too
    app.footer(
        "Exit status: 0 success, 1 failure (the reason is the last line on stderr), 2 usage "
        "error.\nProgress and status go to stderr; answers (ports, version, temperature) to "
        "stdout.");

    auto* ports =
        app.add_subcommand("ports", "List the serial ports: the path, a tab, the description");
    auto* flash = app.add_subcommand("flash", "Program a firmware image into the device");
    AddPortOptions(*flash, request, std::nullopt);
    flash->add_option("-i,--image", request.image, "Raw firmware image file")
        ->required()
        ->type_name("FILE");
    flash
        ->add_option_function<std::string>(
            "--target",
            [&request](const std::string& name) {
                request.target_index = name == "main" ? 0 : name == "panel" ? 1 : 2;
            },
            "Update target: main (Main Board, the default), panel (Panel) or spi (SPI Flash)")
        ->check(CLI::IsMember({"main", "panel", "spi"}))
        ->type_name("TARGET");
    auto* version = app.add_subcommand("version", "Print the device's firmware version");
    AddPortOptions(*version, request, kServiceTimeoutS);
    auto* temperature = app.add_subcommand("temperature", "Print the device's temperature");
    AddPortOptions(*temperature, request, kServiceTimeoutS);
    auto* calibrate =
        app.add_subcommand("calibrate", "Send a calibration temperature to the device");
    AddPortOptions(*calibrate, request, kServiceTimeoutS);
    calibrate->add_option("value", request.calibration_text, "The temperature, such as 25.5 or -10")
        ->required()
        ->type_name("VALUE");

    try {
        app.parse(argc, argv);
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
    } else {
        request.command = Command::Calibrate;
    }
    if (request.command != Command::Flash && request.command != Command::Ports &&
        !request.timeout_s) {
        request.timeout_s = kServiceTimeoutS;
    }
    return request;
}

}  // namespace tellwick::cli
