#include "rack_flash.h"

#include <unistd.h>

#include <chrono>
#include <memory>
#include <vector>

#include "flash_run.h"
#include "port_rack.h"
#include "rack_display.h"
#include "rack_port_output.h"
#include "shared_image.h"
#include "update/firmware_image.h"

namespace tellwick::cli {

namespace {
using SteadyClock = std::chrono::steady_clock;
}  // namespace

int RunRackFlash(const CliRequest& request, Console& console, OutputSink& err_sink,
                 ProgressStyle style) {
    const std::vector<std::string>& ports = request.ports;
    std::vector<CommandRecord> records(ports.size());
    std::vector<double> seconds(ports.size(), 0);

    // Read once, before any port is touched, and only read from then on.
    auto image = std::make_unique<FirmwareImage>();
    if (const auto refusal = LoadSharedImage(request.image, *image, console.err)) {
        for (std::size_t i = 0; i < ports.size(); ++i) {
            records[i].command = "flash";
            records[i].port = ports[i];
            records[i].reason = *refusal;
            // The same fields as the record of one port whose image was refused.
            FlashFacts& facts = records[i].flash.emplace();
            facts.target = TargetName(request.target_index);
            facts.image_path = request.image;
        }
    } else {
        RackDisplay display(err_sink, style, ports,
                            style == ProgressStyle::Bar ? TerminalWidth(STDERR_FILENO) : 0);
        PortRack::RunAll(ports.size(), console.signal_fd, [&](std::size_t i, WaitHandle signal_fd) {
            FlashJob job = FlashJobFor(request, console, ports[i], image.get());
            job.signal_fd = signal_fd;
            RackPortOutput output(display, i);
            const auto started = SteadyClock::now();
            records[i] = FlashRun(job, output).Run();
            seconds[i] = std::chrono::duration<double>(SteadyClock::now() - started).count();
            display.Finish(i, records[i].success, records[i].reason);
        });
    }

    std::vector<PortResult> results;
    for (std::size_t i = 0; i < ports.size(); ++i) {
        results.push_back({ports[i], records[i].success, seconds[i], records[i].reason});
        if (request.json)
            console.out.Write(records[i].ToJson() + "\n");
    }
    std::string table = SummaryTable(results);
    table.pop_back();  // Line ends it
    console.err.Line("");
    console.err.Line(table);
    const std::string failed = FailedPortsLine(results);
    if (!failed.empty())
        console.err.Line(failed);
    // As for one port: output that never arrived is a failure too.
    bool written = true;
    err_sink.Drain(kConsolePatience);  // a write that fails shows only once it is tried
    for (const auto& [stream, error] : {std::pair{"standard output", console.out.error()},
                                        std::pair{"standard error", err_sink.error()}}) {
        if (error != 0) {
            console.err.Line("tellwick-cli: " + WriteFailure(stream, error));
            written = false;
        }
    }
    return failed.empty() && written ? kExitSuccess : kExitFailure;
}

}  // namespace tellwick::cli
