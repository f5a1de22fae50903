// The boxes that the workers and the window's posted tasks ask the window to show, and a
// button's box asked for while one of them is up or waiting (dialog/operation_box.h): shown from
// the window's event loop one at a time, the next only once the one before it has been
// dismissed, so that boxes never nest and nobody who asked for one waits for the person. What
// follows a box (AfterBox) runs on a timer of the window once the box has been dismissed.
// The same for every toolkit; only opening a box and arming the timer belong to the toolkit.
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/window_bridge.h"

namespace tellwick::dialog {

struct QueuedBox {
    std::string text;
    MessageIcon icon = MessageIcon::WarningIcon;
    std::string detail;
    AfterBox after;
};

class BoxQueue {
public:
    using Clock = std::chrono::steady_clock;
    struct Toolkit {
        // Opens `box` on the window's thread. Either it returns at once and the toolkit calls
        // Dismissed() when the person has dismissed the box, or it runs the box to its end and
        // calls Dismissed() before it returns.
        std::function<void(const QueuedBox& box)> open;
        // Arms the window's one-shot follow-up timer, replacing any armed before; at expiry
        // the toolkit calls OnTimer().
        std::function<void(std::chrono::milliseconds delay)> arm_timer;
        // Puts the box that is up in front of the window with the keyboard. May be empty.
        std::function<void()> bring_forward;
    };

    explicit BoxQueue(Toolkit toolkit);
    BoxQueue(const BoxQueue&) = delete;
    BoxQueue& operator=(const BoxQueue&) = delete;

    // Window thread. Opens the box now if none is up, else after those before it.
    void Add(QueuedBox box);
    // Any thread: the call that adds the box, for the window's queue of display calls, so
    // that the box keeps its place among the caller's other calls.
    std::function<void()> AddLater(std::string_view text, MessageIcon icon, std::string_view detail,
                                   AfterBox after);
    // Window thread: a box that an operation of the window's thread asked for while this queue
    // was busy (see dialog/operation_box.h): it waits behind the boxes there, and the box that
    // is up comes in front with the keyboard, which the click on the window had taken.
    void AddFromOperation(QueuedBox box);
    // Window thread: the box that is up was dismissed. Arms its follow-up and opens the next.
    void Dismissed();
    // Window thread: `after` follows now, as if its box had just been dismissed.
    void FollowAfter(AfterBox after);
    // Window thread: `then` runs once no box is up or waiting: now if none is, else from the
    // follow-up timer once the last of them has been dismissed.
    void AfterLastBox(std::function<void()> then);
    // Window thread: the follow-up timer expired; runs what is due and arms it for the rest.
    void OnTimer();
    // Window thread: the window is going away. Boxes still waiting are dropped and no
    // follow-up runs any more; the box that is up is the toolkit's to close.
    void Abandon();

    // Held while the window shows a box of its own or runs another loop of its own (see
    // dialog/own_loop_scope.h): no queued box opens meanwhile, as it would stand under that
    // box or take the keyboard from it. Boxes added wait; once the last hold ends, the first
    // of them opens.
    class HoldScope {
    public:
        explicit HoldScope(BoxQueue& queue);
        ~HoldScope();
        HoldScope(const HoldScope&) = delete;
        HoldScope& operator=(const HoldScope&) = delete;

    private:
        BoxQueue& queue_;
    };

    bool showing() const { return showing_; }
    // A box is up or waiting, or a loop of the window's own holds the queue.
    bool busy() const { return showing_ || !waiting_.empty() || holds_ > 0; }
    std::size_t waiting() const { return waiting_.size(); }

private:
    struct FollowUp {
        Clock::time_point due;
        std::function<void()> then;
    };

    void OpenNext();
    void ArmForEarliest();

    Toolkit toolkit_;
    std::deque<QueuedBox> waiting_;
    AfterBox showing_after_;
    bool showing_ = false;
    bool opening_ = false;  // inside OpenNext: a box run to its end opens the next from there
    bool abandoned_ = false;
    int holds_ = 0;
    std::deque<FollowUp> follow_ups_;  // in the order they fall due
    std::vector<std::function<void()>> after_last_box_;
};

}  // namespace tellwick::dialog
