// Dialog template 102: the controls of the main window in tab order, with their numbers,
// captions and places in dialog units. The window is built from this table.
#pragma once

#include <array>

namespace tellwick::ui {

enum class ControlKind { PushButton, ComboBox, Edit, ProgressBar, StaticText, GroupBox };

struct TemplateControl {
    ControlKind kind;
    int id;  // -1: a control that nothing addresses
    const char* caption;
    int x;
    int y;
    int width;
    int height;
    const char* object_name;  // the control's role, for finding it by name
    // A field that only shows what the device or the loader said: nothing reads it back, so
    // typing there would only put an untrue text beside the truth. Selectable and copyable.
    bool read_only = false;
};

namespace control_id {
inline constexpr int kOpen = 1003;
inline constexpr int kPortCombo = 1010;
inline constexpr int kStop = 1014;
inline constexpr int kClose = 1015;
inline constexpr int kVersion = 1016;
inline constexpr int kVersionField = 1017;
inline constexpr int kOpenFile = 1018;
inline constexpr int kImagePathField = 1019;
inline constexpr int kStart = 1020;
inline constexpr int kProgressBar = 1021;
inline constexpr int kPercentLabel = 1024;
inline constexpr int kTargetCombo = 1026;
inline constexpr int kCalibrationField = 1035;
inline constexpr int kCaribrate = 1036;
inline constexpr int kTemperatureField = 1037;
inline constexpr int kGet = 1038;
inline constexpr int kUnnamed = -1;
}  // namespace control_id

inline constexpr int kTemplateWidth = 242;
inline constexpr int kTemplateHeight = 246;
inline constexpr const char* kDialogCaption = "Orlam wireless system update tools";

// Template order is also the tab order.
inline constexpr std::array<TemplateControl, 19> kDialogTemplate{{
    {ControlKind::PushButton, control_id::kOpen, "Open", 99, 29, 50, 14, "openButton"},
    {ControlKind::ComboBox, control_id::kPortCombo, "", 30, 31, 53, 30, "portCombo"},
    {ControlKind::PushButton, control_id::kClose, "Close", 165, 29, 50, 14, "closeButton"},
    {ControlKind::PushButton, control_id::kVersion, "Version", 30, 77, 50, 14, "versionButton"},
    {ControlKind::Edit, control_id::kVersionField, "", 100, 77, 113, 14, "versionField", true},
    {ControlKind::PushButton, control_id::kOpenFile, "Open File", 30, 101, 50, 14,
     "openFileButton"},
    {ControlKind::Edit, control_id::kImagePathField, "", 100, 101, 113, 14, "imagePathField", true},
    {ControlKind::PushButton, control_id::kStart, "Start", 30, 124, 50, 14, "startButton"},
    {ControlKind::ProgressBar, control_id::kProgressBar, "", 30, 191, 183, 14, "progressBar"},
    {ControlKind::StaticText, control_id::kPercentLabel, "0%", 30, 216, 18, 8, "percentLabel"},
    {ControlKind::GroupBox, control_id::kUnnamed, "Serial Port", 15, 14, 210, 37,
     "serialPortGroup"},
    {ControlKind::GroupBox, control_id::kUnnamed, "Update", 16, 55, 210, 154, "updateGroup"},
    {ControlKind::ComboBox, control_id::kTargetCombo, "", 100, 124, 51, 30, "targetCombo"},
    {ControlKind::PushButton, control_id::kStop, "Stop", 162, 123, 50, 14, "stopButton"},
    {ControlKind::Edit, control_id::kCalibrationField, "", 100, 148, 51, 14, "calibrationField"},
    {ControlKind::StaticText, control_id::kUnnamed, "Temperature", 35, 150, 42, 8,
     "temperatureLabel"},
    {ControlKind::PushButton, control_id::kCaribrate, "Caribrate", 162, 147, 50, 14,
     "caribrateButton"},
    {ControlKind::Edit, control_id::kTemperatureField, "", 100, 168, 51, 14, "temperatureField",
     true},
    {ControlKind::PushButton, control_id::kGet, "Get", 162, 167, 50, 14, "getButton"},
}};

// The names by which a screen reader (and a test driver) tells the fields apart; buttons and
// labels are named by their captions.
struct AccessibleName {
    int id;
    const char* name;
};
inline constexpr std::array<AccessibleName, 6> kAccessibleNames{{
    {control_id::kPortCombo, "Serial port"},
    {control_id::kVersionField, "Version"},
    {control_id::kImagePathField, "Image file"},
    {control_id::kTargetCombo, "Target"},
    {control_id::kCalibrationField, "Temperature to send"},
    {control_id::kTemperatureField, "Temperature read"},
}};

}  // namespace tellwick::ui
