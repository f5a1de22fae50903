#include "dialog/dialog_commands.h"

#include <gtest/gtest.h>

#include "dialog/dialog_template.h"
#include "engine/tellwick_engine.h"
#include "support/recording_bridge.h"

namespace tellwick::dialog {
namespace {

namespace id = ui::control_id;

const std::function<bool(Closing)> kNeverAsked = [](Closing) {
    ADD_FAILURE() << "asked whether to abandon an update although none runs";
    return false;
};

TEST(FocusAfter, StartNeverLeavesTheFocusOnStopAndOpenLeadsToOpenFile) {
    EXPECT_EQ(FocusAfter(ControlEvent::PortOpened), id::kOpenFile);
    EXPECT_EQ(FocusAfter(ControlEvent::PortClosed), id::kOpen);
    ASSERT_TRUE(FocusAfter(ControlEvent::UpdateStarted).has_value());
    EXPECT_NE(*FocusAfter(ControlEvent::UpdateStarted), id::kStop);
    EXPECT_NE(*FocusAfter(ControlEvent::UpdateStarted), id::kStart);  // disabled by then
    EXPECT_FALSE(FocusAfter(ControlEvent::UpdateDone).has_value());
}

// Each button reaches its own operation: told apart by what each one reports without a port.
TEST(PressButton, EachButtonRunsItsOperation) {
    struct Case {
        int id;
        const char* op;
        const char* text;
    };
    const Case cases[] = {
        {id::kOpen, "ShowMessage", "Fail to open serial port!"},
        {id::kVersion, "SetStatusText", "Get version"},
        {id::kStart, "ShowMessage", "Please choose program file"},
        {id::kCaribrate, "SetStatusText", "Caribrate temperature"},
        {id::kGet, "SetTemperatureText", ""},
        {id::kOpenFile, "ChooseOpenFile", "bin file(*.bin)"},
    };
    for (const Case& c : cases) {
        testing::RecordingBridge bridge;
        bridge.port_text = "/nonexistent/tellwick-port";
        TellwickEngine engine(bridge);
        EXPECT_EQ(PressButton(engine, c.id, kNeverAsked), ButtonOutcome::Done) << c.id;
        bool seen = false;
        for (const testing::BridgeCall& call : bridge.calls(c.op))
            seen = seen || call.text == c.text;
        EXPECT_TRUE(seen) << "button " << c.id << " did not lead to " << c.op << " \"" << c.text
                          << "\"";
    }
}

TEST(PressButton, FieldsAndLabelsAreNoButtons) {
    testing::RecordingBridge bridge;
    TellwickEngine engine(bridge);
    for (int not_a_button : {id::kVersionField, id::kPortCombo, id::kProgressBar, id::kUnnamed})
        EXPECT_EQ(PressButton(engine, not_a_button, kNeverAsked), ButtonOutcome::NotAButton)
            << not_a_button;
    EXPECT_TRUE(bridge.calls().empty());
}

TEST(CloseDuringUpdateQuestion, NamesWhatIsBeingClosed) {
    EXPECT_STREQ(CloseDuringUpdateQuestion(Closing::Port),
                 "Closing the port stops it halfway, which can leave the device unable to start. "
                 "Close anyway?");
    EXPECT_STREQ(CloseDuringUpdateQuestion(Closing::Window),
                 "Closing the window stops it halfway, which can leave the device unable to "
                 "start. Close anyway?");
}

TEST(UpdateInProgress, NothingRunsWithoutAPort) {
    testing::RecordingBridge bridge;
    TellwickEngine engine(bridge);
    EXPECT_FALSE(UpdateInProgress(engine));
}

}  // namespace
}  // namespace tellwick::dialog
