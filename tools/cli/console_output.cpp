#include "console_output.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "core/shown_text.h"
#include "engine/failure_text.h"

namespace tellwick::cli {

namespace {
constexpr int kBarWidth = 40;
constexpr std::string_view kClearLine = "\r\033[K";
}  // namespace

void FdSink::Write(std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = write(fd_, text.data(), text.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            int expected = 0;
            error_.compare_exchange_strong(expected, n < 0 ? errno : EIO);
            return;
        }
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

std::string ConsoleOutput::BarLocked() const {
    const int filled = shown_percent_ * kBarWidth / 100;
    std::string bar = "\r[";
    bar.append(static_cast<std::size_t>(filled), '#');
    bar.append(static_cast<std::size_t>(kBarWidth - filled), ' ');
    bar += "] " + std::to_string(shown_percent_) + "%";
    return bar;
}

void ConsoleOutput::WriteLineLocked(std::string_view text) {
    std::string out;
    if (bar_on_screen_)
        out += kClearLine;
    out += text;
    out += '\n';
    if (bar_on_screen_)
        out += BarLocked();
    sink_.Write(out);
}

void ConsoleOutput::Status(std::string_view text) {
    std::lock_guard lock(mutex_);
    if (text.empty() || text == last_status_)
        return;
    last_status_ = text;
    WriteLineLocked(text);
}

void ConsoleOutput::Progress(int percent) {
    percent = std::clamp(percent, 0, 100);
    std::lock_guard lock(mutex_);
    if (progress_finished_ || percent <= shown_percent_)
        return;
    shown_percent_ = percent;
    if (style_ == ProgressStyle::Lines) {
        sink_.Write(std::to_string(percent) + "%\n");
    } else {
        bar_on_screen_ = true;
        sink_.Write(BarLocked());
    }
}

void ConsoleOutput::Line(std::string_view text) {
    std::lock_guard lock(mutex_);
    WriteLineLocked(text);
}

void ConsoleOutput::FinishProgress() {
    std::lock_guard lock(mutex_);
    progress_finished_ = true;
    if (bar_on_screen_)
        sink_.Write("\n");
    bar_on_screen_ = false;
}

std::string MessageLine(std::string_view text, std::string_view detail) {
    std::string line(text);
    if (!detail.empty()) {
        const bool ends_sentence =
            !line.empty() && std::string_view(".!?:").find(line.back()) != std::string_view::npos;
        line += ends_sentence ? " " : ": ";
        line += detail;
    }
    // A box may break its text over lines; a console line may not.
    std::replace(line.begin(), line.end(), '\n', ' ');
    return line;
}

PortFailure Shown(PortFailure failure) {
    failure.port = ShownText(failure.port);
    return failure;
}

std::string FailureLine(const PortFailure& failure) {
    const PortFailure shown = Shown(failure);
    return MessageLine(FailureTitle(shown), FailureDetail(shown));
}

std::string FailureLine(const ImageFailure& failure) {
    ImageFailure shown = failure;
    shown.path = ShownText(failure.path);
    return MessageLine(FailureTitle(shown), FailureDetail(shown));
}

}  // namespace tellwick::cli
