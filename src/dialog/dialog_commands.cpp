#include "dialog/dialog_commands.h"

#include "dialog/dialog_template.h"
#include "engine/tellwick_engine.h"

namespace tellwick::dialog {

ButtonOutcome PressButton(TellwickEngine& engine, int control_id) {
    switch (control_id) {
        case ui::control_id::kOpen:
            engine.OpenPort();
            break;
        case ui::control_id::kClose:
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
            return ButtonOutcome::NotAButton;
    }
    return ButtonOutcome::Done;
}

bool UpdateInProgress(TellwickEngine& engine) {
    // Once the phase is Done the device holds the whole image; without a port nothing more
    // can reach it either way.
    const UpdateEngine& update = engine.update();
    return update.running() && update.phase() != UpdatePhase::Done && engine.link().IsOpen();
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
            break;
    }
    return std::nullopt;
}

}  // namespace tellwick::dialog
