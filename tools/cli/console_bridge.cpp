#include "console_bridge.h"

#include <algorithm>

#include "console_output.h"
#include "core/shown_text.h"
#include "event_loop.h"

namespace tellwick::cli {

ConsoleBridge::ConsoleBridge(EventLoop& loop, ConsoleOutput& output)
    : loop_(loop), output_(output), owner_(std::this_thread::get_id()) {}

void ConsoleBridge::SetStatusText(std::string_view text) {
    // The engine's texts name the port as it was given ("Serial port P was lost.").
    output_.Status(ShownText(text));
}

void ConsoleBridge::SetProgress(int position) {
    output_.Progress(position);
}

void ConsoleBridge::SetPercentText(std::string_view) {
    // The label repeats SetProgress, except "100%" on the DoneNotice, which the command
    // shows itself once it has judged the notice.
}

void ConsoleBridge::ShowMessage(std::string_view text, MessageIcon, std::string_view detail,
                                AfterBox) {
    // The loop's own boxes are failures that the command tells from their values and the
    // engine's events, as its last line.
    if (std::this_thread::get_id() == owner_)
        return;
    // As a status line: the "Done" box repeats the "Done" that the timer may have shown.
    output_.Status(MessageLine(ShownText(text), ShownText(detail)));
}

void ConsoleBridge::StartUpdateTimer(int intervalMs) {
    // The window's fast timer catches each phase as it comes; the console is told of each
    // phase (PhaseEntered) and ticks only for what changes within one: the blink, the words
    // of a long wait.
    loop_.ArmTimer(EventLoop::Timer::Update,
                   std::max(std::chrono::milliseconds(intervalMs), kFastestTick));
}

void ConsoleBridge::StopUpdateTimer() {
    loop_.DisarmTimer(EventLoop::Timer::Update);
}

void ConsoleBridge::StartAnswerTimer(int delayMs) {
    loop_.ArmTimer(EventLoop::Timer::Answer, std::chrono::milliseconds(delayMs));
}

void ConsoleBridge::PostToOwner(std::function<void()> task) {
    loop_.Post(std::move(task));
}

}  // namespace tellwick::cli
