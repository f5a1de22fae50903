#include "support/recording_bridge.h"

#include "core/worker_stop.h"

namespace tellwick::testing {

namespace {
BridgeCall MakeCall(std::string op, std::string text, int value = 0, std::string detail = {}) {
    BridgeCall call;
    call.op = std::move(op);
    call.text = std::move(text);
    call.value = value;
    call.detail = std::move(detail);
    return call;
}
}  // namespace

void RecordingBridge::Record(BridgeCall call) {
    call.thread = std::this_thread::get_id();
    {
        std::lock_guard lock(mutex_);
        calls_.push_back(std::move(call));
    }
    changed_.notify_all();
}

void RecordingBridge::HoldMessages(bool hold) {
    {
        std::lock_guard lock(mutex_);
        hold_messages_ = hold;
    }
    changed_.notify_all();
}

void RecordingBridge::DismissMessage() {
    std::function<void()> then;
    {
        std::lock_guard lock(mutex_);
        if (!open_boxes_.empty()) {
            then = std::move(open_boxes_.front());
            open_boxes_.pop_front();
        }
    }
    changed_.notify_all();
    if (then)
        then();
}

bool RecordingBridge::WaitForMessages(std::size_t count, std::chrono::milliseconds timeout) {
    return WaitFor(
        [&, seen = std::size_t{0}](const BridgeCall& c) mutable {
            return c.op == "ShowMessage" && ++seen >= count;
        },
        timeout);
}

bool RecordingBridge::WaitFor(const std::function<bool(const BridgeCall&)>& pred,
                              std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] {
        auto p = pred;  // a fresh copy each time, so stateful predicates recount
        for (const auto& c : calls_) {
            if (p(c))
                return true;
        }
        return false;
    });
}

std::size_t RecordingBridge::RunPosted() {
    std::size_t ran = 0;
    for (;;) {
        std::function<void()> task;
        {
            std::lock_guard lock(mutex_);
            if (posted_.empty())
                return ran;
            task = std::move(posted_.front());
            posted_.pop_front();
        }
        task();
        ++ran;
    }
}

std::vector<BridgeCall> RecordingBridge::calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

std::vector<BridgeCall> RecordingBridge::calls(const std::string& op) const {
    std::lock_guard lock(mutex_);
    std::vector<BridgeCall> out;
    for (const auto& c : calls_) {
        if (c.op == op)
            out.push_back(c);
    }
    return out;
}

std::vector<std::string> RecordingBridge::texts(const std::string& op) const {
    std::vector<std::string> out;
    for (const auto& c : calls(op)) out.push_back(c.text);
    return out;
}

std::vector<std::string> RecordingBridge::ops(std::size_t from) const {
    std::vector<std::string> out;
    const auto all = calls();
    for (std::size_t i = from; i < all.size(); ++i) {
        if (all[i].op == "GetTargetIndex")
            continue;
        out.push_back(all[i].op + (all[i].text.empty() ? "" : " " + all[i].text));
    }
    return out;
}

std::optional<BridgeCall> RecordingBridge::last(const std::string& op) const {
    std::lock_guard lock(mutex_);
    for (auto it = calls_.rbegin(); it != calls_.rend(); ++it) {
        if (it->op == op)
            return *it;
    }
    return std::nullopt;
}

std::string RecordingBridge::status_text() const {
    auto c = last("SetStatusText");
    return c ? c->text : std::string();
}

void RecordingBridge::Clear() {
    std::lock_guard lock(mutex_);
    calls_.clear();
}

void RecordingBridge::SetStatusText(std::string_view text) {
    Record(MakeCall("SetStatusText", std::string(text)));
}
void RecordingBridge::SetProgress(int position) {
    Record(MakeCall("SetProgress", std::to_string(position), position));
}
void RecordingBridge::SetPercentText(std::string_view text) {
    Record(MakeCall("SetPercentText", std::string(text)));
}
void RecordingBridge::SetVersionText(std::string_view text) {
    Record(MakeCall("SetVersionText", std::string(text)));
}
void RecordingBridge::SetTemperatureText(std::string_view text) {
    Record(MakeCall("SetTemperatureText", std::string(text)));
}
void RecordingBridge::SetImagePath(std::string_view path) {
    Record(MakeCall("SetImagePath", std::string(path)));
}

void RecordingBridge::ShowMessage(std::string_view text, MessageIcon icon, std::string_view detail,
                                  AfterBox after) {
    // Like the window's queue of boxes: the caller goes on at once, and what follows the box
    // waits for its dismissal (without the window's delay). Up before it is seen.
    bool held = false;
    {
        std::lock_guard lock(mutex_);
        held = hold_messages_;
        if (held)
            open_boxes_.push_back(std::move(after.then));
    }
    Record(MakeCall("ShowMessage", std::string(text), static_cast<int>(icon), std::string(detail)));
    if (!held && after.then)
        after.then();
}

void RecordingBridge::ApplyControls(ControlEvent event) {
    static const char* const kNames[] = {"PortOpened", "PortClosed", "UpdateStarted",
                                         "UpdateStopped", "UpdateDone"};
    Record(MakeCall("ApplyControls", kNames[static_cast<int>(event)], static_cast<int>(event)));
}
void RecordingBridge::StartUpdateTimer(int intervalMs) {
    Record(MakeCall("StartUpdateTimer", std::to_string(intervalMs), intervalMs));
}
void RecordingBridge::StopUpdateTimer() {
    Record(MakeCall("StopUpdateTimer", ""));
}
void RecordingBridge::StartAnswerTimer(int delayMs) {
    Record(MakeCall("StartAnswerTimer", std::to_string(delayMs), delayMs));
}

std::string RecordingBridge::GetPortText() {
    Record(MakeCall("GetPortText", ""));
    std::lock_guard lock(mutex_);
    return port_text;
}
int RecordingBridge::GetTargetIndex() {
    Record(MakeCall("GetTargetIndex", ""));
    std::lock_guard lock(mutex_);
    return target_index;
}
std::string RecordingBridge::GetCalibrationText() {
    Record(MakeCall("GetCalibrationText", ""));
    std::lock_guard lock(mutex_);
    return calibration_text;
}
std::optional<std::string> RecordingBridge::ChooseOpenFile(std::string_view filterLabel,
                                                           std::string_view pattern) {
    Record(MakeCall("ChooseOpenFile", std::string(filterLabel), 0, std::string(pattern)));
    std::lock_guard lock(mutex_);
    return chosen_file;
}
void RecordingBridge::PostToOwner(std::function<void()> task) {
    Record(MakeCall("PostToOwner", ""));
    std::lock_guard lock(mutex_);
    posted_.push_back(std::move(task));
}

}  // namespace tellwick::testing
