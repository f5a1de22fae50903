#include "probe_command.h"

#include <vector>

#include "captured_output.h"
#include "command_record.h"
#include "console_output.h"
#include "core/shown_text.h"
#include "port_rack.h"
#include "serial/port_enumeration.h"

namespace tellwick::cli {

int RunProbe(const CliRequest& request, Console& console) {
    std::vector<std::string> ports = request.ports;
    if (ports.empty()) {
        for (const PortInfo& port : EnumeratePorts()) ports.push_back(port.path);
    }
    if (ports.empty()) {
        console.err.Line("tellwick-cli: no serial port found to probe");
        return kExitFailure;
    }

    // Each port runs the version command on its own threads; its record tells the rest.
    std::vector<CommandRecord> records(ports.size());
    const int interrupted =
        PortRack::RunAll(ports.size(), console.signal_fd, [&](std::size_t i, int signal_fd) {
            CliRequest one = request;
            one.command = Command::Version;
            one.port = ports[i];
            one.trace = false;
            // Its status lines are of no use beside the others'; its record says it all.
            StringSink out_text, err_text;
            ConsoleOutput err(err_text, ProgressStyle::Lines);
            Console port_console{out_text, err, signal_fd};
            records[i] = RunCommand(one, port_console);
            records[i].command = "probe";
        });

    int answered = 0;
    for (std::size_t i = 0; i < ports.size(); ++i) {
        const CommandRecord& record = records[i];
        if (record.success)
            ++answered;
        if (request.json) {
            console.out.Write(record.ToJson() + "\n");
        } else if (record.success) {
            console.out.Write(ShownText(ports[i]) + "\t" + record.version.value_or("") + "\n");
        } else {
            console.err.Line(ShownText(ports[i]) + ": " + record.reason);
        }
    }
    if (interrupted != 0) {
        console.err.Line("tellwick-cli: interrupted: every port was closed");
        return kExitFailure;
    }
    if (answered == 0) {
        console.err.Line("tellwick-cli: no device answered on any of " +
                         std::to_string(ports.size()) + " port(s)");
        return kExitFailure;
    }
    return kExitSuccess;
}

}  // namespace tellwick::cli
