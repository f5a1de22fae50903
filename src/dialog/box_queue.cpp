/*
 * Shows boxes on the window thread one at a time. Add appends to waiting_, and OpenNext opens the
 * front only while nothing shows, no hold is active and the queue is not abandoned. Dismissed
 * turns the shown box's AfterBox into a follow-up, opens the next, and once nothing shows or waits
 * releases after_last_box_ as zero-delay follow-ups. Follow-ups stay sorted by due time;
 * ArmForEarliest arms the toolkit timer for the first, and OnTimer runs every one that is due,
 * then re-arms.
 */
#include "dialog/box_queue.h"

#include <algorithm>
#include <utility>

namespace tellwick::dialog {

BoxQueue::BoxQueue(Toolkit toolkit) : toolkit_(std::move(toolkit)) {}

void BoxQueue::Add(QueuedBox box) {
    if (abandoned_)
        return;
    waiting_.push_back(std::move(box));
    OpenNext();
}

std::function<void()> BoxQueue::AddLater(std::string_view text, MessageIcon icon,
                                         std::string_view detail, AfterBox after) {
    // The strings are copied into the closure because the views may not outlive the call; the
    // closure holds this, so it must run while the queue exists.
    return [this, box = QueuedBox{std::string(text), icon, std::string(detail),
                                  std::move(after)}]() mutable { Add(std::move(box)); };
}

void BoxQueue::AddFromOperation(QueuedBox box) {
    Add(std::move(box));
    if (showing_ && toolkit_.bring_forward)
        toolkit_.bring_forward();
}

void BoxQueue::Dismissed() {
    if (!showing_)
        return;
    showing_ = false;
    FollowAfter(std::exchange(showing_after_, {}));
    OpenNext();
    // Only once the queue has emptied; if OpenNext opened another box, these wait for its
    // dismissal.
    if (!showing_ && waiting_.empty()) {
        for (auto& then : std::exchange(after_last_box_, {})) FollowAfter({{}, std::move(then)});
    }
}

void BoxQueue::AfterLastBox(std::function<void()> then) {
    if (abandoned_)
        return;
    if (!showing_ && waiting_.empty()) {
        then();
        return;
    }
    after_last_box_.push_back(std::move(then));
}

void BoxQueue::FollowAfter(AfterBox after) {
    if (!after.then || abandoned_)
        return;
    FollowUp follow_up{Clock::now() + after.delay, std::move(after.then)};
    // upper_bound puts the new follow-up after those with the same due time, so equal-time
    // follow-ups run in the order they were added.
    const auto later =
        std::upper_bound(follow_ups_.begin(), follow_ups_.end(), follow_up.due,
                         [](Clock::time_point due, const FollowUp& f) { return due < f.due; });
    follow_ups_.insert(later, std::move(follow_up));
    ArmForEarliest();
}

void BoxQueue::OpenNext() {
    // A toolkit whose box runs to its end calls Dismissed() from inside open: the loop here
    // opens the next, so that boxes follow one another rather than nest.
    if (opening_)
        return;
    opening_ = true;
    while (!showing_ && holds_ == 0 && !waiting_.empty() && !abandoned_) {
        QueuedBox box = std::move(waiting_.front());
        waiting_.pop_front();
        showing_ = true;
        showing_after_ = box.after;
        toolkit_.open(box);
    }
    opening_ = false;
}

void BoxQueue::OnTimer() {
    const auto now = Clock::now();
    while (!abandoned_ && !follow_ups_.empty() && follow_ups_.front().due <= now) {
        // Moved out and popped before it runs, so a callback that adds follow-ups or abandons the
        // queue finds the deque consistent.
        const std::function<void()> then = std::move(follow_ups_.front().then);
        follow_ups_.pop_front();
        then();
    }
    ArmForEarliest();
}

void BoxQueue::ArmForEarliest() {
    if (abandoned_ || follow_ups_.empty())
        return;
    const auto left = follow_ups_.front().due - Clock::now();
    // A due time already passed gives a zero delay, not a negative one.
    toolkit_.arm_timer(
        std::max(std::chrono::ceil<std::chrono::milliseconds>(left), std::chrono::milliseconds(0)));
}

BoxQueue::HoldScope::HoldScope(BoxQueue& queue) : queue_(queue) {
    ++queue_.holds_;
}

BoxQueue::HoldScope::~HoldScope() {
    if (--queue_.holds_ == 0)
        queue_.OpenNext();
}

void BoxQueue::Abandon() {
    abandoned_ = true;
    waiting_.clear();
    follow_ups_.clear();
    after_last_box_.clear();
    showing_after_ = {};
}

}  // namespace tellwick::dialog
