#include "dialog/box_queue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace tellwick::dialog {
namespace {

using namespace std::chrono_literals;

QueuedBox Box(std::string text, AfterBox after = {}) {
    return QueuedBox{std::move(text), MessageIcon::WarningIcon, {}, std::move(after)};
}

// A toolkit whose boxes stay up after open returns (as a box that is not modal does).
struct LastingBoxes {
    std::vector<std::string> opened;
    std::vector<std::chrono::milliseconds> armed;
    BoxQueue queue{{[this](const QueuedBox& box) { opened.push_back(box.text); },
                    [this](std::chrono::milliseconds delay) { armed.push_back(delay); },
                    {}}};
};

TEST(BoxQueue, BoxesOpenOneAtATimeEachAfterTheOneBeforeIsDismissed) {
    LastingBoxes t;
    t.queue.Add(Box("Done"));
    t.queue.Add(Box("Serial port /dev/ttyUSB0 was lost."));
    t.queue.Add(Box("Caribration Done"));
    EXPECT_EQ(t.opened, std::vector<std::string>{"Done"});
    EXPECT_EQ(t.queue.waiting(), 2u);

    t.queue.Dismissed();
    EXPECT_EQ(t.opened, (std::vector<std::string>{"Done", "Serial port /dev/ttyUSB0 was lost."}));
    t.queue.Dismissed();
    t.queue.Dismissed();
    EXPECT_EQ(t.opened.size(), 3u);
    EXPECT_EQ(t.opened.back(), "Caribration Done");
    EXPECT_FALSE(t.queue.showing());
    t.queue.Dismissed();  // nothing up: nothing more opens
    EXPECT_EQ(t.opened.size(), 3u);
}

// A toolkit whose box runs its own loop until dismissed (as a modal box does): a box asked for
// from inside that loop waits for it rather than opening inside it.
TEST(BoxQueue, ABoxAskedForDuringABoxsOwnLoopOpensAfterItNeverInside) {
    int depth = 0;
    int deepest = 0;
    std::vector<std::string> opened;
    BoxQueue* self = nullptr;
    BoxQueue queue{{[&](const QueuedBox& box) {
                        ++depth;
                        deepest = std::max(deepest, depth);
                        opened.push_back(box.text);
                        if (box.text == "Done")
                            self->Add(Box("The device stopped answering at block 3 of 8."));
                        --depth;
                        self->Dismissed();
                    },
                    [](std::chrono::milliseconds) {},
                    {}}};
    self = &queue;
    queue.Add(Box("Done"));
    EXPECT_EQ(deepest, 1);
    EXPECT_EQ(opened,
              (std::vector<std::string>{"Done", "The device stopped answering at block 3 of 8."}));
    EXPECT_FALSE(queue.showing());
}

TEST(BoxQueue, WhatFollowsABoxRunsOnlyOnTheTimerAfterItsDismissalAndDelay) {
    LastingBoxes t;
    int ran = 0;
    t.queue.Add(Box("Done", AfterBox{1000ms, [&] { ++ran; }}));
    EXPECT_TRUE(t.armed.empty()) << "armed while the box was still up";

    t.queue.Dismissed();
    ASSERT_EQ(t.armed.size(), 1u);
    EXPECT_GT(t.armed[0], 900ms);
    EXPECT_LE(t.armed[0], 1000ms);
    t.queue.OnTimer();  // early: a timer that fired before its time runs nothing
    EXPECT_EQ(ran, 0);
    ASSERT_EQ(t.armed.size(), 2u) << "not armed again for what is still to come";

    t.queue.Add(Box("Done", AfterBox{0ms, [&] { ran += 10; }}));
    t.queue.Dismissed();
    t.queue.OnTimer();
    EXPECT_EQ(ran, 10) << "the one due now runs, the one due in a second waits";
}

// The window's own box (a button's box inside the chooser's loop, say) holds the queue: its
// boxes open once the last hold has ended, one at a time.
TEST(BoxQueue, BoxesWaitWhileHeldAndTheFirstOpensWhenTheLastHoldEnds) {
    LastingBoxes t;
    {
        const BoxQueue::HoldScope outer(t.queue);
        {
            const BoxQueue::HoldScope inner(t.queue);
            t.queue.Add(Box("Done"));
        }
        t.queue.Add(Box("Caribration Done"));
        EXPECT_TRUE(t.opened.empty()) << "opened while the window's own box was still up";
        EXPECT_FALSE(t.queue.showing());
    }
    EXPECT_EQ(t.opened, std::vector<std::string>{"Done"});
    t.queue.Dismissed();
    EXPECT_EQ(t.opened, (std::vector<std::string>{"Done", "Caribration Done"}));
}

TEST(BoxQueue, AWindowGoingAwayDropsWaitingBoxesAndWhatFollows) {
    LastingBoxes t;
    int ran = 0;
    t.queue.Add(Box("Done", AfterBox{0ms, [&] { ++ran; }}));
    t.queue.Add(Box("Caribration Done"));
    t.queue.Abandon();
    t.queue.Dismissed();
    t.queue.OnTimer();
    t.queue.Add(Box("Done"));
    EXPECT_EQ(t.opened, std::vector<std::string>{"Done"});
    EXPECT_EQ(ran, 0);
}

}  // namespace
}  // namespace tellwick::dialog
