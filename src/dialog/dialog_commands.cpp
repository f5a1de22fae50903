/*
 * Maps the window's actions to engine calls. PressButton dispatches a clicked control id to the
 * matching engine method, FocusAfter names the control that takes focus after an event, and
 * CloseDuringUpdateQuestion picks the question's text by what is being closed. Closing the port
 * asks confirm_abandon first, but only while an update runs.
 */
#include "dialog/dialog_commands.h"

#include "dialog/dialog_template.h"
#include "engine/tellwick_engine.h"

namespace tellwick::dialog {

ButtonOutcome PressButton(TellwickEngine& engine, int control_id,
                          const std::function<bool(Closing)>& confirm_abandon) {
    switch (control_id) {
        case ui::control_id::kOpen:
            engine.OpenPort();
            break;
        case ui::control_id::kClose:
            // Closing the port during an update leaves the device as closing the window does.
            if (engine.UpdateInProgress() && !confirm_abandon(Closing::Port))
                return ButtonOutcome::Done;
            // CloseFailed comes only from the engine's ClosePort returning false.
            return engine.ClosePort() ? ButtonOutcome::Done : ButtonOutcome::CloseFailed;
        case ui::control_id::kVersion:
            engine.RequestVersion();
            break;
        case ui::control_id::kOpenFile:
            engine.LoadImageFile();
            break;
        case ui::control_id::kStart:
            engine.StartUpdate();
            break;
        case ui::control_id::kStop:
            engine.StopUpdate();
            break;
        case ui::control_id::kCaribrate:
            engine.SendCalibration();
            break;
        case ui::control_id::kGet:
            engine.RequestTemperature();
            break;
        default:
            // Any id not handled above returns NotAButton, telling the caller that no engine call
            // was made.
            return ButtonOutcome::NotAButton;
    }
    return ButtonOutcome::Done;
}

const char* CloseDuringUpdateQuestion(Closing what) {
    switch (what) {
        case Closing::Port:
            return "Closing the port stops it halfway, which can leave the device unable to "
                   "start. Close anyway?";
        case Closing::Window:
            break;
    }
    // Window is the fallback for any Closing value other than Port.
    return "Closing the window stops it halfway, which can leave the device unable to start. "
           "Close anyway?";
}

bool UpdateInProgress(TellwickEngine& engine) {
    return engine.UpdateInProgress();
}

std::optional<int> FocusAfter(ControlEvent event) {
    switch (event) {
        case ControlEvent::PortOpened:
            return ui::control_id::kOpenFile;  // the next step of an update
        case ControlEvent::PortClosed:
            return ui::control_id::kOpen;
        case ControlEvent::UpdateStarted:
            return ui::control_id::kProgressBar;
        case ControlEvent::UpdateStopped:
        case ControlEvent::UpdateDone:
            // Stopped and Done name no control.
            break;
    }
    return std::nullopt;
}

}  // namespace tellwick::dialog
