#include "dialog/operation_box.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace tellwick::dialog {
namespace {

using namespace std::chrono_literals;

constexpr const char* kHeld = "The device is not taking data.";

// The window as the person sees it: the queue's boxes stay up until dismissed (not modal), the
// window's own box runs to its end inside the call (modal), and the log says what opened over
// what and where the keyboard went.
struct Window {
    std::vector<std::string> log;
    std::string up;  // the queue's box in front, if any
    std::vector<std::chrono::milliseconds> armed;
    WindowCallOrder order{[] {}};
    BoxQueue queue{{[this](const QueuedBox& box) {
                        up = box.text;
                        log.push_back("opens: " + box.text);
                    },
                    [this](std::chrono::milliseconds delay) { armed.push_back(delay); },
                    [this] { log.push_back("keyboard to: " + up); }}};

    // A button whose operation ends in a box, then goes on.
    void Operation(const std::string& text, AfterBox after = {}) {
        ShowOperationBox(
            order, queue, QueuedBox{text, MessageIcon::NoIcon, {}, std::move(after)},
            [this](const QueuedBox& box) {
                log.push_back((up.empty() ? "own box: " : "own box over " + up + ": ") + box.text);
            });
        log.push_back("operation goes on");
    }
    void DismissFront() {
        up.clear();
        queue.Dismissed();
    }
};

struct Case {
    const char* what;
    std::vector<std::string> queued_before;  // by workers, before the button
    bool in_own_loop;               // the button's box comes inside a loop of the window's own
    std::vector<std::string> seen;  // through the dismissal of every box
};

TEST(OperationBox, OneBoxAtATimeTheKeyboardOnTheBoxInFrontNothingLostNothingOutOfOrder) {
    const std::string failure = "The device reported Done after 96 of 192 blocks.";
    const std::string lost = "Serial port /dev/ttyUSB0 was lost.";
    const Case cases[] = {
        {"no box of the queue: the window's own, dismissed before the operation goes on",
         {},
         false,
         {std::string("own box: ") + kHeld, "operation goes on"}},
        {"a worker's box up: waits behind it, the box up takes the keyboard back",
         {failure},
         false,
         {"opens: " + failure, "keyboard to: " + failure, "operation goes on",
          std::string("opens: ") + kHeld}},
        {"a box up and one waiting: behind both, in order",
         {"Done", lost},
         false,
         {"opens: Done", "keyboard to: Done", "operation goes on", "opens: " + lost,
          std::string("opens: ") + kHeld}},
        {"the queue held by a loop of the window's own: opens once that has ended",
         {},
         true,
         {"operation goes on", std::string("opens: ") + kHeld}},
        {"held with a worker's box waiting: behind it",
         {"Done"},
         true,
         {"operation goes on", "opens: Done", std::string("opens: ") + kHeld}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Window w;
        {
            std::optional<BoxQueue::HoldScope> own_loop;
            if (c.in_own_loop)
                own_loop.emplace(w.queue);
            for (const std::string& text : c.queued_before)
                w.queue.Add(QueuedBox{text, MessageIcon::WarningIcon, {}, {}});
            w.Operation(kHeld);
        }
        for (int i = 0; i < 5 && w.queue.showing(); ++i) w.DismissFront();
        EXPECT_EQ(w.log, c.seen);
        EXPECT_FALSE(w.queue.busy());
    }
}

TEST(OperationBox, WhatFollowsAQueuedOperationBoxWaitsForItsOwnDismissal) {
    Window w;
    int ran = 0;
    w.queue.Add(QueuedBox{"Done", MessageIcon::WarningIcon, {}, {}});
    w.Operation(kHeld, AfterBox{0ms, [&] { ++ran; }});
    w.DismissFront();  // "Done": its own follow-up is none
    EXPECT_TRUE(w.armed.empty()) << "armed before the operation's box was dismissed";
    w.DismissFront();
    ASSERT_EQ(w.armed.size(), 1u);
    w.queue.OnTimer();
    EXPECT_EQ(ran, 1);
}

TEST(OperationBox, TheEndAfterTheLastBoxWaitsForEveryBoxUpOrWaiting) {
    Window idle;
    int ended = 0;
    idle.queue.AfterLastBox([&] { ++ended; });
    EXPECT_EQ(ended, 1) << "with no box up, the end comes at once";

    Window w;
    w.queue.Add(QueuedBox{"Done", MessageIcon::WarningIcon, {}, {}});
    w.Operation("Fail to close serial port!");
    w.queue.AfterLastBox([&] { ended += 10; });
    w.DismissFront();
    w.queue.OnTimer();
    EXPECT_EQ(ended, 1) << "ended while \"Fail to close serial port!\" was still to be read";
    w.DismissFront();
    w.queue.OnTimer();
    EXPECT_EQ(ended, 11);
}

}  // namespace
}  // namespace tellwick::dialog
