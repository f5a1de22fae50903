#include "console_bridge.h"

#include <algorithm>

#include "console_output.h"
#include "event_loop.h"

namespace tellwick::cli {

ConsoleBridge::ConsoleBridge(EventLoop& loop, ConsoleOutput& output)
    : loop_(loop), output_(output), owner_(std::this_thread::get_id()) {}

std::size_t ConsoleBridge::message_count() const {
    std::lock_guard lock(mutex_);
    return messages_.size();
}

std::optional<ShownMessage> ConsoleBridge::message(std::size_t index) const {
    std::lock_guard lock(mutex_);
    if (index >= messages_.size())
        return std::nullopt;
    return messages_[index];
}

std::optional<std::string> ConsoleBridge::version_text() const {
    std::lock_guard lock(mutex_);
    return version_text_;
}

std::optional<std::string> ConsoleBridge::temperature_text() const {
    std::lock_guard lock(mutex_);
    return temperature_text_;
}

int ConsoleBridge::highest_progress() const {
    std::lock_guard lock(mutex_);
    return highest_progress_;
}

void ConsoleBridge::SetStatusText(std::string_view text) {
    output_.Status(text);
}

void ConsoleBridge::SetProgress(int position) {
    {
        std::lock_guard lock(mutex_);
        highest_progress_ = std::max(highest_progress_, position);
    }
    output_.Progress(position);
}

void ConsoleBridge::SetPercentText(std::string_view) {
    // The label repeats SetProgress, except "100%" on the DoneNotice, which the command
    // shows itself once it has judged the notice.
}

void ConsoleBridge::SetVersionText(std::string_view text) {
    if (text.empty())
        return;
    {
        std::lock_guard lock(mutex_);
        version_text_ = std::string(text);
    }
    loop_.Wake();
}

void ConsoleBridge::SetTemperatureText(std::string_view text) {
    // The request empties the field first; only an answer fills it.
    if (text.empty())
        return;
    {
        std::lock_guard lock(mutex_);
        temperature_text_ = std::string(text);
    }
    loop_.Wake();
}

void ConsoleBridge::ShowMessage(std::string_view text, MessageIcon icon, std::string_view detail) {
    {
        std::lock_guard lock(mutex_);
        messages_.push_back(
            {std::string(text), icon, std::string(detail), std::this_thread::get_id() != owner_});
    }
    loop_.Wake();
}

void ConsoleBridge::StartUpdateTimer(int intervalMs) {
    loop_.ArmTimer(std::chrono::milliseconds(intervalMs));
}

void ConsoleBridge::StopUpdateTimer() {
    loop_.DisarmTimer();
}

void ConsoleBridge::PostToOwner(std::function<void()> task) {
    loop_.Post(std::move(task));
}

}  // namespace tellwick::cli
