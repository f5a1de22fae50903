#include "station_command.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>

#include "console_setup.h"
#include "core/native_path.h"
#include "core/shown_text.h"
#include "port_rack.h"
#include "queued_sink.h"
#include "record_file.h"
#include "records_command.h"
#include "shared_image.h"
#include "signal_watch.h"
#include "station_display.h"
#include "station_socket.h"
#include "update/firmware_image.h"

namespace tellwick::cli {

namespace {

// With no records file the records go to stdout, a line each, as --json prints them.
class OutputRecords final : public RecordSink {
public:
    explicit OutputRecords(OutputSink& out) : out_(out) {}
    std::optional<std::string> Append(std::string_view line) override {
        std::lock_guard lock(mutex_);
        out_.Write(std::string(line) + "\n");
        if (const int error = out_.error(); error != 0)
            return WriteFailure("standard output", error);
        return std::nullopt;
    }

private:
    std::mutex mutex_;
    OutputSink& out_;
};

}  // namespace

int RunStation(const CliRequest& request, Console& console, OutputSink& err_sink,
               ProgressStyle style) {
    // Read and checked once, before any board is touched.
    auto image = std::make_unique<FirmwareImage>();
    if (const auto refusal = LoadSharedImage(request.image, *image, console.err)) {
        console.err.Line("tellwick-cli: " + *refusal);
        return kExitFailure;
    }
    // A stdout that takes nothing (a terminal stopped with Ctrl-S, a pipe nobody reads) must
    // hold up neither the sockets, which write the records under the ledger's lock, nor a
    // signal: the records wait in a queue, and what it drops is told on stderr.
    std::optional<QueuedSink> record_output;
    std::unique_ptr<RecordSink> sink;
    try {
        if (request.records_path.empty()) {
            record_output.emplace(STDOUT_FILENO, "standard output", &err_sink);
            sink = std::make_unique<OutputRecords>(*record_output);
        } else
            sink = std::make_unique<RecordFile>(request.records_path);
    } catch (const std::runtime_error& e) {
        console.err.Line(std::string("tellwick-cli: ") + e.what());
        return kExitFailure;
    }

    StationSettings settings;
    settings.flash = FlashJobFor(request, console, "", image.get());
    settings.flash.read_version = true;  // each board is verified
    settings.flash.await_device = true;  // with no deadline until a board answers
    settings.expected_version = request.expected_version;
    settings.host = StationHostName();
    settings.tool = TELLWICK_VERSION;
    settings.run = UtcTimeText(std::chrono::system_clock::now());

    StationLedger ledger(*sink);
    StationDisplay display(err_sink, style, request.ports,
                           style == ProgressStyle::Bar ? TerminalWidth(2) : 0);
    // Records are the station's point: once one is lost, every socket stops.
    const int signal = PortRack::RunAllUntilOneGivesUp(
        request.ports.size(), console.signal_fd, [&](std::size_t i, WaitHandle signal_fd) {
            StationSocket socket(settings, i, request.ports[i], ledger, display);
            return socket.Run(signal_fd);
        });
    std::string summary = display.Summary();
    summary.pop_back();  // Line ends it
    console.err.Line("");
    if (signal != 0)
        console.err.Line(std::string("stopped by ") + SignalName(signal));
    console.err.Line(summary);
    const std::optional<std::string> lost = ledger.failure();
    bool written = !lost;
    OutputSink& out = record_output ? static_cast<OutputSink&>(*record_output) : console.out;
    if (record_output && !record_output->Drain(kConsolePatience)) {
        const QueuedSink::Unwritten unwritten = record_output->TakeUnwritten();
        char text[200];
        const std::size_t n = DroppedOutputText(text, sizeof text, unwritten.lines, unwritten.bytes,
                                                "standard output");
        console.err.Line(std::string_view(text, n).substr(0, n - 1));  // Line ends it
        written = false;
    }
    // A record dropped is a record not written, though stdout took the later ones.
    if (record_output && record_output->dropped_any())
        written = false;
    err_sink.Drain(kConsolePatience);  // a write that fails shows only once it is tried
    for (const auto& [stream, error] : {std::pair{"standard output", out.error()},
                                        std::pair{"standard error", err_sink.error()}}) {
        if (error != 0) {
            console.err.Line("tellwick-cli: " + WriteFailure(stream, error));
            written = false;
        }
    }
    // What ended the station, last.
    if (lost)
        console.err.Line("tellwick-cli: stopped: " + *lost);
    return written ? kExitSuccess : kExitFailure;
}

int RunRecords(const CliRequest& request, Console& console) {
    const auto path = PathFromUtf8(request.records_path);
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    // A directory opens as a stream on some systems and reads as nothing: no records file.
    std::error_code no_error;
    int error = std::filesystem::is_directory(path, no_error) ? EISDIR : 0;
    if (error == 0 && in.is_open())
        text << in.rdbuf();
    if (error == 0 && (!in.is_open() || in.bad()))
        error = errno;
    if (error != 0) {
        console.err.Line("tellwick-cli: cannot read the records file " +
                         ShownText(request.records_path) + ": " + std::strerror(error));
        return kExitFailure;
    }
    const RecordsRead read = ReadRecords(text.str());
    const RecordsQuery query{request.since, request.csv};
    console.out.Write(query.csv      ? RecordsCsv(read, query)
                      : request.json ? RecordsJson(read, query)
                                     : RecordsSummary(read, query));
    const std::string skipped = SkippedLinesText(read, request.records_path);
    for (std::size_t at = 0; at < skipped.size();) {
        const std::size_t end = skipped.find('\n', at);
        console.err.Line("tellwick-cli: " + skipped.substr(at, end - at));
        at = end + 1;
    }
    if (const int error = console.out.error(); error != 0) {
        console.err.Line("tellwick-cli: " + WriteFailure("standard output", error));
        return kExitFailure;
    }
    return kExitSuccess;
}

}  // namespace tellwick::cli
