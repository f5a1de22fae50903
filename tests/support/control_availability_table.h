// Which controls the dialog offers, written by hand for both dialogs' tests: '1' on, '0' off,
// '.' unchanged. Columns: start-up, PortOpened, PortClosed, UpdateStarted, UpdateStopped,
// UpdateDone. Controls not named here (labels, groups) are never switched.
#pragma once

#include <map>
#include <string>

namespace tellwick::testing {

inline const std::map<std::string, std::string> kAvailability{
    {"openButton", "101..."},       {"portCombo", "101.0."},        {"closeButton", "010..."},
    {"versionButton", "010011"},    {"versionField", "010011"},     {"openFileButton", "010011"},
    {"imagePathField", "010011"},   {"startButton", "010011"},      {"targetCombo", "010011"},
    {"stopButton", "010..."},       {"calibrationField", "010011"}, {"caribrateButton", "010011"},
    {"temperatureField", "......"}, {"getButton", "......"},        {"progressBar", "......"},
    {"percentLabel", "......"},
};

// Whether the control named `object_name` is enabled at start-up: the template enables every
// control, and start-up switches off those marked '0'.
inline bool EnabledAtStartUp(const std::string& object_name) {
    const auto it = kAvailability.find(object_name);
    return it == kAvailability.end() || it->second[0] != '0';
}

}  // namespace tellwick::testing
