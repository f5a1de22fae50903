#include "probe_command.h"

#include <vector>

#include "captured_output.h"
#include "console_output.h"
#include "port_rack.h"
#include "serial/port_enumeration.h"

namespace tellwick::cli {

namespace {

struct ProbeAnswer {
    bool answered = false;
    std::string version;
    std::string reason;  // why not
};

}  // namespace

int RunProbe(const CliRequest& request, Console& console) {
    std::vector<std::string> ports = request.ports;
    if (ports.empty()) {
        for (const PortInfo& port : EnumeratePorts()) ports.push_back(port.path);
    }
    if (ports.empty()) {
        console.err.Line("tellwick-cli: no serial port found to probe");
        return kExitFailure;
    }

    // Each port runs the version command on its own threads, its text kept for below.
    std::vector<ProbeAnswer> answers(ports.size());
    const int interrupted =
        PortRack::RunAll(ports.size(), console.signal_fd, [&](std::size_t i, int signal_fd) {
            CliRequest one = request;
            one.command = Command::Version;
            one.port = ports[i];
            one.trace = false;
            StringSink out_text, err_text;
            ConsoleOutput err(err_text, ProgressStyle::Lines);
            Console port_console{out_text, err, signal_fd};
            ProbeAnswer& answer = answers[i];
            answer.answered = RunCommand(one, port_console) == kExitSuccess;
            answer.version = out_text.LastLine();
            answer.reason = err_text.LastLine();
        });

    int answered = 0;
    for (std::size_t i = 0; i < ports.size(); ++i) {
        if (answers[i].answered) {
            ++answered;
            console.out.Write(ports[i] + "\t" + answers[i].version + "\n");
        } else {
            console.err.Line(ports[i] + ": " + answers[i].reason);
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
