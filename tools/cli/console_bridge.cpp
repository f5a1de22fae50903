#include "console_bridge.h"

#include "console_output.h"
#include "event_loop.h"

namespace tellwick::cli {

ConsoleBridge::ConsoleBridge(EventLoop& loop, ConsoleOutput& output)
    : loop_(loop), output_(output), owner_(std::this_thread::get_id()) {}

std::size_t ConsoleBridge::owner_message_count() const {
    std::lock_guard lock(mutex_);
    return owner_messages_.size();
}

std::optional<std::string> ConsoleBridge::OwnerMessageSince(std::size_t first) const {
    std::lock_guard lock(mutex_);
    if (owner_messages_.size() <= first)
        return std::nullopt;
    return owner_messages_.back();
}

void ConsoleBridge::SetStatusText(std::string_view text) {
    output_.Status(text);
}

void ConsoleBridge::SetProgress(int position) {
    output_.Progress(position);
}

void ConsoleBridge::SetPercentText(std::string_view) {
    // The label repeats SetProgress, except "100%" on the DoneNotice, which the command
    // shows itself once it has judged the notice.
}

void ConsoleBridge::ShowMessage(std::string_view text, MessageIcon, std::string_view detail) {
    std::string line = MessageLine(text, detail);
    if (std::this_thread::get_id() != owner_) {
        // As a status line: the "Done" box repeats the "Done" that the timer may have shown.
        output_.Status(line);
        return;
    }
    std::lock_guard lock(mutex_);
    owner_messages_.push_back(std::move(line));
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
