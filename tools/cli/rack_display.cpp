#include "rack_display.h"

#include "core/shown_text.h"
#include "terminal_lines.h"

#include <algorithm>
#include <cstdio>

namespace tellwick::cli {

namespace {
constexpr int kBarWidth = 20;
constexpr std::size_t kPhaseWidth = 17;  // "Close Serial Port"
}  // namespace

RackDisplay::RackDisplay(OutputSink& sink, ProgressStyle style, std::vector<std::string> ports,
                         std::size_t width)
    : sink_(sink), style_(style), width_(width) {
    for (const auto& port : ports) {
        PortLine line;
        line.port = ShownText(port);
        port_width_ = std::max(port_width_, line.port.size());
        lines_.push_back(std::move(line));
    }
    if (style_ == ProgressStyle::Bar) {
        std::string out;
        for (const auto& line : lines_) out += TextOf(line) + "\n";
        sink_.Write(out);
    }
}

std::string RackDisplay::TextOf(const PortLine& line) const {
    const int filled = line.percent * kBarWidth / 100;
    std::string text = Padded(line.port, port_width_) + "  ";
    text += Padded(line.phase, kPhaseWidth) + "  [";
    text.append(static_cast<std::size_t>(filled), '#');
    text.append(static_cast<std::size_t>(kBarWidth - filled), ' ');
    char percent[8];
    std::snprintf(percent, sizeof percent, "] %3d%%", line.percent);
    text += percent;
    if (line.state == PortLine::State::Succeeded)
        text += "  done";
    if (line.state == PortLine::State::Failed)
        text += "  FAILED: " + line.reason;
    return FitWidth(std::move(text), width_);
}

void RackDisplay::Redraw(std::size_t port) {
    // The cursor stands below the last port's line; go up to this port's, and back.
    const std::size_t up = lines_.size() - port;
    sink_.Write(CursorUp(up) + std::string(kClearLine) + TextOf(lines_[port]) + CursorDown(up) +
                "\r");
}

void RackDisplay::Print(std::size_t port, std::string_view what) {
    sink_.Write(lines_[port].port + ": " + std::string(what) + "\n");
}

void RackDisplay::Phase(std::size_t port, std::string_view phase) {
    std::lock_guard lock(mutex_);
    PortLine& line = lines_.at(port);
    if (line.state != PortLine::State::Running || phase.empty() || line.phase == phase)
        return;
    line.phase = phase;
    if (style_ == ProgressStyle::Bar) {
        Redraw(port);
    } else {
        Print(port, phase);
    }
}

void RackDisplay::Progress(std::size_t port, int percent) {
    percent = std::clamp(percent, 0, 100);
    std::lock_guard lock(mutex_);
    PortLine& line = lines_.at(port);
    if (line.state != PortLine::State::Running || percent <= line.percent)
        return;
    line.percent = percent;
    if (style_ == ProgressStyle::Bar) {
        Redraw(port);
    } else if (percent / 10 > line.shown_decile) {
        line.shown_decile = percent / 10;
        Print(port, std::to_string(percent) + "%");
    }
}

void RackDisplay::Finish(std::size_t port, bool succeeded, std::string_view reason) {
    std::lock_guard lock(mutex_);
    PortLine& line = lines_.at(port);
    if (line.state != PortLine::State::Running)
        return;
    line.state = succeeded ? PortLine::State::Succeeded : PortLine::State::Failed;
    line.reason = reason;
    if (succeeded)
        line.phase = "Done";  // a failed port keeps the status at which it stood
    if (style_ == ProgressStyle::Bar) {
        Redraw(port);
    } else {
        Print(port, succeeded ? std::string("done") : "FAILED: " + std::string(reason));
    }
}

void RackDisplay::Line(std::string_view text) {
    std::lock_guard lock(mutex_);
    if (style_ == ProgressStyle::Lines) {
        sink_.Write(std::string(text) + "\n");
        return;
    }
    // The text takes the first port's place and every port's line moves one down.
    std::string out = CursorUp(lines_.size()) + std::string(kClearLine) + std::string(text) + "\n";
    for (const auto& line : lines_) out += std::string(kClearLine) + TextOf(line) + "\n";
    sink_.Write(out);
}

std::string SummaryTable(const std::vector<PortResult>& results) {
    std::size_t width = 4;  // "port"
    for (const auto& r : results) width = std::max(width, ShownText(r.port).size());
    std::string out = Padded("port", width) + "  result  seconds  reason\n";
    for (const auto& r : results) {
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%7.1f", r.seconds);
        out += Padded(ShownText(r.port), width) + "  " + (r.succeeded ? "ok    " : "FAILED") +
               "  " + seconds;
        if (!r.reason.empty())
            out += "  " + r.reason;
        out += "\n";
    }
    return out;
}

std::string FailedPortsLine(const std::vector<PortResult>& results) {
    std::string names;
    std::size_t failed = 0;
    for (const auto& r : results) {
        if (r.succeeded)
            continue;
        names += (failed++ ? ", " : "") + ShownText(r.port);
    }
    if (failed == 0)
        return {};
    return "tellwick-cli: " + std::to_string(failed) + " of " + std::to_string(results.size()) +
           " ports failed: " + names;
}

}  // namespace tellwick::cli
