// The Win32 dialog's window bridge on a modeless window made from template 102, with a status
// bar, as the dialog has. The window's thread is the test's own; the tests pump its messages
// while they wait, and answer every box on it with OK as soon as it is up.
#include <windows.h>

#include <commctrl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "dialog/dialog_template.h"
#include "resource_ids.h"
#include "serial/win32/windows_text.h"
#include "support/bridge_race_cases.h"
#include "ui/win32/dialog_bridge.h"
#include "ui/win32/window_text.h"

namespace tellwick::win32ui::testing {
namespace {

using namespace std::chrono_literals;

// Runs the shared bridge race cases against a real DialogBridge; the harness overrides give those
// cases the bridge, the percent label's text, a thread check, a message-pumping wait and the texts
// of the boxes answered so far.
class Win32BridgeTest : public ::testing::Test, public tellwick::testing::BridgeHarness {
protected:
    void SetUp() override {
        // Both control classes are registered before the dialog and the status bar are created
        // from them.
        INITCOMMONCONTROLSEX controls{sizeof controls, ICC_BAR_CLASSES | ICC_PROGRESS_CLASS};
        InitCommonControlsEx(&controls);
        const HINSTANCE instance = GetModuleHandleW(nullptr);
        // The fixture pointer goes in as the init parameter; Procedure keeps it in DWLP_USER at
        // WM_INITDIALOG, which is how the queued-run message later finds the bridge.
        dialog_ = CreateDialogParamW(instance, MAKEINTRESOURCEW(IDD_TELLWICK_DIALOG), nullptr,
                                     &Procedure, reinterpret_cast<LPARAM>(this));
        // On failure the assertion returns from SetUp, so TearDown checks the dialog handle before
        // destroying it.
        ASSERT_NE(dialog_, nullptr);
        status_bar_ = CreateWindowExW(0, STATUSCLASSNAMEW, L"", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0,
                                      dialog_, nullptr, instance, nullptr);
        bridge_.Attach(dialog_, status_bar_);
        // AnswerBox is a static callback with no context argument, so it reaches the fixture only
        // through this pointer.
        current_ = this;
        // A thread timer without a window: its callback runs every 10 ms whenever this thread
        // dispatches its messages, as WaitForWindow does.
        answer_timer_ = SetTimer(nullptr, 0, 10, &AnswerBoxes);
    }

    void TearDown() override {
        // The timer is stopped and the pointer cleared before the window goes, so no late tick
        // touches a fixture being torn down.
        KillTimer(nullptr, answer_timer_);
        current_ = nullptr;
        if (dialog_ != nullptr)
            DestroyWindow(dialog_);
    }

    WindowBridge& bridge() override { return bridge_; }
    std::string ShownPercentText() override {
        return Utf8FromWide(ItemText(dialog_, ui::control_id::kPercentLabel));
    }
    bool OnWindowThread() override {
        return GetCurrentThreadId() == GetWindowThreadProcessId(dialog_, nullptr);
    }
    // Tests the predicate before each pump, so one already true returns at once; otherwise it
    // waits up to 10 ms for input, dispatches everything queued, bridge messages and timer ticks
    // alike, and gives false after 20 s.
    bool WaitForWindow(const std::function<bool()>& pred) override {
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (!pred()) {
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
            MSG message;
            while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
                TranslateMessage(&message);
                DispatchMessageW(&message);
            }
        }
        return true;
    }
    std::vector<std::string> WindowBoxTexts() override { return box_texts_; }

private:
    // Messages before WM_INITDIALOG find DWLP_USER still zero, so self is null and they fall
    // through to FALSE, which leaves them to the default dialog handling.
    static INT_PTR CALLBACK Procedure(HWND hwnd, UINT message, WPARAM, LPARAM lparam) {
        if (message == WM_INITDIALOG) {
            SetWindowLongPtrW(hwnd, DWLP_USER, lparam);
            return TRUE;
        }
        auto* self = reinterpret_cast<Win32BridgeTest*>(GetWindowLongPtrW(hwnd, DWLP_USER));
        if (self != nullptr && message == DialogBridge::kRunQueuedMessage) {
            self->bridge_.OnRunQueuedMessage();
            return TRUE;
        }
        return FALSE;
    }

    // A box of this thread other than the window: its longest text is the message.
    static BOOL CALLBACK AnswerBox(HWND window, LPARAM) {
        // A box whose posted OK has not yet been handled is still visible at the next tick, so
        // answered_ keeps it from being recorded and answered twice.
        Win32BridgeTest* self = current_;
        wchar_t class_name[16] = {};
        GetClassNameW(window, class_name, 16);
        if (self == nullptr || window == self->dialog_ || !IsWindowVisible(window) ||
            std::wstring_view(class_name) != L"#32770" || self->answered_.contains(window))
            return TRUE;
        std::wstring text;
        // The longest Static child's text is taken as the box's message; on a tie the first one
        // found is kept.
        EnumChildWindows(
            window,
            [](HWND child, LPARAM found) -> BOOL {
                wchar_t child_class[16] = {};
                GetClassNameW(child, child_class, 16);
                auto& longest = *reinterpret_cast<std::wstring*>(found);
                if (std::wstring_view(child_class) == L"Static") {
                    // One extra character leaves room for the terminator; the string is then cut
                    // to the count actually copied.
                    std::wstring t(static_cast<std::size_t>(GetWindowTextLengthW(child)) + 1,
                                   L'\0');
                    t.resize(static_cast<std::size_t>(
                        GetWindowTextW(child, t.data(), static_cast<int>(t.size()))));
                    if (t.size() > longest.size())
                        longest = t;
                }
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&text));
        self->answered_.insert(window);
        self->box_texts_.push_back(Utf8FromWide(text));
        // Posted rather than sent, so the box takes the OK from its own loop after the enumeration
        // has returned.
        PostMessageW(window, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        return TRUE;
    }

    static void CALLBACK AnswerBoxes(HWND, UINT, UINT_PTR, DWORD) {
        EnumThreadWindows(GetCurrentThreadId(), &AnswerBox, 0);
    }

    static inline Win32BridgeTest* current_ = nullptr;
    DialogBridge bridge_;
    HWND dialog_ = nullptr;
    HWND status_bar_ = nullptr;
    UINT_PTR answer_timer_ = 0;
    std::set<HWND> answered_;
    std::vector<std::string> box_texts_;
};

// Each test runs one shared race case with this fixture as its harness.
TEST_F(Win32BridgeTest, PostedTasksRunLaterAfterTheWorkersEarlierCalls) {
    tellwick::testing::PostedTasksRunLaterAfterTheWorkersEarlierCalls(*this);
}

TEST_F(Win32BridgeTest, APostedTaskNeverRunsInsideAWindowThreadOperation) {
    tellwick::testing::APostedTaskNeverRunsInsideAWindowThreadOperation(*this);
}

TEST_F(Win32BridgeTest, APostedTaskWaitsUntilAWindowThreadBoxHasReturned) {
    tellwick::testing::APostedTaskWaitsUntilAWindowThreadBoxHasReturned(*this);
}

}  // namespace
}  // namespace tellwick::win32ui::testing
