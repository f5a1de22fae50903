// What `flash` shows on stderr while it updates several ports at once. On a terminal, one
// line per port, redrawn in place: port, phase, bar, percentage, and the result at its end.
// Elsewhere, a line per port for each phase change, each 10 % of progress and the result.
// Called from every port's threads; one lock keeps the lines whole.
#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "console_output.h"
#include "console_setup.h"

namespace tellwick::cli {

class RackDisplay {
public:
    // `width`: the terminal's columns; a port's line is cut to fit, since one that wrapped
    // would take two rows and move every line drawn after it. 0: no limit.
    RackDisplay(OutputSink& sink, ProgressStyle style, std::vector<std::string> ports,
                std::size_t width = 0);

    void Phase(std::size_t port, std::string_view phase);
    // Only a rise is shown.
    void Progress(std::size_t port, int percent);
    // The port's end: later phases and progress of it are not shown.
    void Finish(std::size_t port, bool succeeded, std::string_view reason);
    // A line of its own, above the ports' lines on a terminal.
    void Line(std::string_view text);

private:
    struct PortLine {
        std::string port;
        std::string phase = "waiting";
        int percent = 0;
        int shown_decile = 0;  // Lines style: the last tenth of progress printed
        enum class State { Running, Succeeded, Failed } state = State::Running;
        std::string reason;
    };

    std::string TextOf(const PortLine& line) const;
    void Redraw(std::size_t port);                        // Bar style
    void Print(std::size_t port, std::string_view what);  // Lines style

    std::mutex mutex_;
    OutputSink& sink_;
    const ProgressStyle style_;
    std::vector<PortLine> lines_;
    std::size_t port_width_ = 0;
    const std::size_t width_;
};

// The end of a port's update, for the summary.
struct PortResult {
    std::string port;
    bool succeeded = false;
    double seconds = 0;
    std::string reason;  // empty on success
};

// The summary table: port, result, seconds, reason; one row per port, in the order given.
std::string SummaryTable(const std::vector<PortResult>& results);

// The last line of a run over several ports: empty when all succeeded, else the ports
// that failed, by name.
std::string FailedPortsLine(const std::vector<PortResult>& results);

}  // namespace tellwick::cli
