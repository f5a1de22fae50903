#include "station_display.h"

#include <algorithm>
#include <cstdio>

#include "core/shown_text.h"
#include "terminal_lines.h"

namespace tellwick::cli {

std::string YieldText(std::size_t passed, std::size_t failed) {
    if (passed + failed == 0)
        return "-";
    char text[16];
    std::snprintf(text, sizeof text, "%.1f %%",
                  100.0 * static_cast<double>(passed) / static_cast<double>(passed + failed));
    return text;
}

StationDisplay::StationDisplay(OutputSink& sink, ProgressStyle style,
                               std::vector<std::string> sockets, std::size_t width,
                               SteadyClock::time_point started)
    : sink_(sink), style_(style), width_(width), started_(started) {
    for (const auto& socket : sockets) {
        SocketLine line;
        line.socket = ShownText(socket);
        socket_width_ = std::max(socket_width_, line.socket.size());
        lines_.push_back(std::move(line));
    }
    std::string out;
    for (const auto& line : lines_) {
        out += style_ == ProgressStyle::Bar ? TextOf(line) : line.socket + ": " + line.state;
        out += "\n";
    }
    if (style_ == ProgressStyle::Bar)
        out += FitWidth(TotalLocked(started_), width_) + "\n";
    sink_.Write(out);
}

std::string StationDisplay::TextOf(const SocketLine& line) const {
    const std::string counts =
        "  " + std::to_string(line.passed) + " passed, " + std::to_string(line.failed) + " failed";
    return FitWidth(
        Padded(line.socket, socket_width_) + "  " + Padded(counts, 22) + "  " + line.state, width_);
}

std::string StationDisplay::TotalLocked(SteadyClock::time_point now) const {
    std::size_t passed = 0;
    std::size_t failed = 0;
    for (const auto& line : lines_) {
        passed += line.passed;
        failed += line.failed;
    }
    const double hours = std::chrono::duration<double>(now - started_).count() / 3600;
    char rate[32];
    std::snprintf(rate, sizeof rate, "%.0f", hours > 0 ? (passed + failed) / hours : 0.0);
    return "total: " + std::to_string(passed) + " passed, " + std::to_string(failed) +
           " failed, yield " + YieldText(passed, failed) + ", " + rate + " boards per hour";
}

void StationDisplay::Show(std::size_t socket, std::string state, bool total_changed, bool quiet) {
    SocketLine& line = lines_.at(socket);
    if (line.state == state && !total_changed)
        return;
    line.state = std::move(state);
    if (style_ == ProgressStyle::Lines) {
        // A passing reason reads as plain "waiting", which still replaces an older reason
        // that no longer holds.
        const std::string plain = quiet ? "waiting" : line.state;
        if (plain == line.written && !total_changed)
            return;
        line.written = plain;
        std::string out = line.socket + ": " + plain + "\n";
        if (total_changed)
            out += TotalLocked(SteadyClock::now()) + "\n";
        sink_.Write(out);
        return;
    }
    // The cursor stands below the total line; go up to the socket's line, and back.
    const std::size_t up = lines_.size() - socket + 1;
    std::string out = CursorUp(up) + std::string(kClearLine) + TextOf(line) + CursorDown(up) + "\r";
    if (total_changed) {
        out += CursorUp(1) + std::string(kClearLine) +
               FitWidth(TotalLocked(SteadyClock::now()), width_) + "\n";
    }
    sink_.Write(out);
}

void StationDisplay::Waiting(std::size_t socket, std::string_view reason, bool needs_a_person) {
    std::lock_guard lock(mutex_);
    lines_.at(socket).percent = -1;
    if (reason.empty())
        Show(socket, "waiting");
    else
        Show(socket, "waiting: " + std::string(reason), false, !needs_a_person);
}

void StationDisplay::Flashing(std::size_t socket, int percent) {
    percent = std::clamp(percent, 0, 100);
    std::lock_guard lock(mutex_);
    SocketLine& line = lines_.at(socket);
    const int step = style_ == ProgressStyle::Bar ? 1 : 10;
    if (line.percent >= 0 && percent / step <= line.percent / step)
        return;
    line.percent = percent;
    char text[32];
    std::snprintf(text, sizeof text, "flashing %3d %%", percent);
    Show(socket, text);
}

void StationDisplay::Verifying(std::size_t socket) {
    std::lock_guard lock(mutex_);
    Show(socket, "verifying");
}

void StationDisplay::Finished(std::size_t socket, BoardResult result, std::string_view reason) {
    std::lock_guard lock(mutex_);
    SocketLine& line = lines_.at(socket);
    line.percent = -1;
    switch (result) {
        case BoardResult::Pass:
            ++line.passed;
            Show(socket, "PASS", true);
            break;
        case BoardResult::Fail:
            ++line.failed;
            Show(socket, "FAIL " + std::string(reason), true);
            break;
        case BoardResult::Interrupted:
            ++line.interrupted;
            Show(socket, "interrupted", true);
            break;
    }
}

void StationDisplay::RemoveBoard(std::size_t socket) {
    std::lock_guard lock(mutex_);
    // The board's result stays in view beside the request.
    const std::string& state = lines_.at(socket).state;
    Show(socket, state.starts_with("PASS") || state.starts_with("FAIL")
                     ? state + "; remove the board"
                     : std::string("remove the board"));
}

void StationDisplay::Stopped(std::size_t socket, std::string_view reason) {
    std::lock_guard lock(mutex_);
    Show(socket, "stopped: " + std::string(reason));
}

std::string StationDisplay::Summary(SteadyClock::time_point now) const {
    std::lock_guard lock(mutex_);
    std::string out;
    for (const auto& line : lines_) {
        out += Padded(line.socket, socket_width_) + "  " + std::to_string(line.passed) +
               " passed, " + std::to_string(line.failed) + " failed";
        if (line.interrupted > 0)
            out += ", " + std::to_string(line.interrupted) + " interrupted";
        out += "\n";
    }
    return out + TotalLocked(now) + "\n";
}

std::size_t StationDisplay::passed() const {
    std::lock_guard lock(mutex_);
    std::size_t n = 0;
    for (const auto& line : lines_) n += line.passed;
    return n;
}

std::size_t StationDisplay::failed() const {
    std::lock_guard lock(mutex_);
    std::size_t n = 0;
    for (const auto& line : lines_) n += line.failed;
    return n;
}

}  // namespace tellwick::cli
