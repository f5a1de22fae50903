#include "dialog/close_question.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace tellwick::dialog {
namespace {

// The window as the person sees it, in order: the question and its end, and each box of the
// queue as it opens, marked when it opened while the question was still up.
struct Window {
    bool update_runs = true;
    bool person_says_yes = false;
    std::function<void()> while_asked;  // what happens while the question is up
    bool question_up = false;
    std::vector<std::string> seen;

    WindowCallOrder order{[] {}};
    BoxQueue boxes{{[this](const QueuedBox& box) {
                        seen.push_back((question_up ? "under the question: " : "box: ") + box.text);
                    },
                    [](std::chrono::milliseconds) {},
                    {}}};
    CloseQuestion question{{[this](const char* text, const char* asked) {
                                question_up = true;
                                seen.push_back(std::string(text) + " " + asked);
                                if (while_asked)
                                    while_asked();
                                // A withdrawn box ends with No, whatever the person meant to
                                // press.
                                const bool yes = question_up && person_says_yes;
                                question_up = false;
                                return yes;
                            },
                            [this] {
                                question_up = false;
                                seen.push_back("withdrawn");
                            }},
                           order,
                           boxes,
                           [this] { return update_runs; }};

    // The update ends as the window hears of it: the box first, in the order of the
    // workers' display calls, then the event that the window applies.
    void UpdateEnds(const std::string& box, ControlEvent event) {
        update_runs = false;
        boxes.Add(QueuedBox{box, MessageIcon::WarningIcon, {}, {}});
        question.AfterControlEvent(event);
    }
};

constexpr const char* kPortQuestion =
    "An update is running. Closing the port stops it halfway, which can leave the device "
    "unable to start. Close anyway?";
constexpr const char* kWindowQuestion =
    "An update is running. Closing the window stops it halfway, which can leave the device "
    "unable to start. Close anyway?";

TEST(CloseQuestion, AnUpdateThatEndsWhileAskedWithdrawsTheQuestionAndItsBoxComesAfter) {
    struct Case {
        const char* what;
        Closing closing;
        const char* box;
        ControlEvent event;
        bool person_says_yes;  // had the person been about to press Yes
        const char* asked;
    };
    const Case cases[] = {
        {"DoneNotice", Closing::Port, "Done", ControlEvent::UpdateDone, false, kPortQuestion},
        {"DoneNotice", Closing::Window, "Done", ControlEvent::UpdateDone, true, kWindowQuestion},
        {"failure", Closing::Window,
         "The device reported Done after 10 of 192 blocks. The firmware was not completely "
         "written; run the update again.",
         ControlEvent::UpdateStopped, false, kWindowQuestion},
        {"lost port", Closing::Port, "Serial port /dev/ttyUSB0 was lost.", ControlEvent::PortClosed,
         true, kPortQuestion},
    };
    for (const Case& c : cases) {
        Window w;
        w.person_says_yes = c.person_says_yes;
        w.while_asked = [&] { w.UpdateEnds(c.box, c.event); };
        EXPECT_FALSE(w.question.Confirm(c.closing)) << c.what << ": closed after the update ended";
        EXPECT_EQ(w.seen,
                  (std::vector<std::string>{c.asked, "withdrawn", std::string("box: ") + c.box}))
            << c.what;
        EXPECT_FALSE(w.question.asking()) << c.what;
    }
}

TEST(CloseQuestion, EventsThatLeaveTheUpdateRunningLeaveTheQuestionToThePerson) {
    struct Case {
        ControlEvent event;
        bool update_runs_after;
    };
    // A new update or an opened port ends nothing; an event after which the update still runs
    // (seen before the update's end reached the window) withdraws nothing either.
    const Case cases[] = {
        {ControlEvent::UpdateStarted, false}, {ControlEvent::PortOpened, false},
        {ControlEvent::UpdateDone, true},     {ControlEvent::UpdateStopped, true},
        {ControlEvent::PortClosed, true},
    };
    for (const Case& c : cases) {
        for (const bool yes : {false, true}) {
            Window w;
            w.person_says_yes = yes;
            w.while_asked = [&] {
                const bool before = w.update_runs;
                w.update_runs = c.update_runs_after;
                w.question.AfterControlEvent(c.event);
                w.update_runs = before;  // the person answers while the update still runs
            };
            EXPECT_EQ(w.question.Confirm(Closing::Window), yes)
                << static_cast<int>(c.event) << " yes " << yes;
            EXPECT_EQ(w.seen, std::vector<std::string>{kWindowQuestion})
                << static_cast<int>(c.event);
        }
    }
}

TEST(CloseQuestion, YesClosesOnlyWhileTheUpdateStillRuns) {
    Window runs;
    runs.person_says_yes = true;
    EXPECT_TRUE(runs.question.Confirm(Closing::Port));

    // The update ended just as Yes was pressed, before the window heard of it.
    Window ended;
    ended.person_says_yes = true;
    ended.while_asked = [&] { ended.update_runs = false; };
    EXPECT_FALSE(ended.question.Confirm(Closing::Port));

    Window no;
    EXPECT_FALSE(no.question.Confirm(Closing::Port));
}

TEST(CloseQuestion, WithoutAnUpdateNothingIsAsked) {
    Window w;
    w.update_runs = false;
    EXPECT_TRUE(w.question.Confirm(Closing::Window));
    EXPECT_TRUE(w.seen.empty());
}

TEST(CloseQuestion, BoxesQueuedWhileAskedWaitForTheAnswerThenComeOneAtATime) {
    for (const bool yes : {false, true}) {
        Window w;
        w.person_says_yes = yes;
        w.while_asked = [&] {
            w.boxes.Add(QueuedBox{"Caribration Done", MessageIcon::WarningIcon, {}, {}});
            w.boxes.Add(
                QueuedBox{"Serial port /dev/ttyUSB0 was lost.", MessageIcon::StopIcon, {}, {}});
        };
        EXPECT_EQ(w.question.Confirm(Closing::Port), yes);
        EXPECT_EQ(w.seen, (std::vector<std::string>{kPortQuestion, "box: Caribration Done"}));
        w.boxes.Dismissed();
        EXPECT_EQ(w.seen.back(), "box: Serial port /dev/ttyUSB0 was lost.");
    }
}

}  // namespace
}  // namespace tellwick::dialog
