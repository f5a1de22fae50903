/*
 * Looks up a control's state after an event in a fixed table: one row per control, one character
 * per ControlEvent in enum order, '1' on, '0' off and '.' unchanged.
 */
#include "dialog/control_availability.h"

#include <array>

#include "dialog/dialog_template.h"

namespace tellwick::ui {
namespace {

enum : char { kOn = '1', kOff = '0', kKeep = '.' };

struct Row {
    int id;
    // Columns: PortOpened, PortClosed, UpdateStarted, UpdateStopped, UpdateDone.
    std::array<char, 5> after;
};

// Columns are indexed by the enum's value, so PortOpened must be 0 and UpdateDone 4.
static_assert(static_cast<int>(ControlEvent::PortOpened) == 0 &&
              static_cast<int>(ControlEvent::UpdateDone) == 4);

constexpr std::array<Row, 12> kRows{{
    {control_id::kOpen, {kOff, kOn, kKeep, kKeep, kKeep}},
    {control_id::kPortCombo, {kOff, kOn, kKeep, kOff, kKeep}},
    {control_id::kClose, {kOn, kOff, kKeep, kKeep, kKeep}},
    {control_id::kVersion, {kOn, kOff, kOff, kOn, kOn}},
    {control_id::kVersionField, {kOn, kOff, kOff, kOn, kOn}},
    {control_id::kOpenFile, {kOn, kOff, kOff, kOn, kOn}},
    {control_id::kImagePathField, {kOn, kOff, kOff, kOn, kOn}},
    {control_id::kStart, {kOn, kOff, kOff, kOn, kOn}},
    {control_id::kTargetCombo, {kOn, kOff, kOff, kOn, kOn}},
    {control_id::kStop, {kOn, kOff, kKeep, kKeep, kKeep}},
    {control_id::kCalibrationField, {kOn, kOff, kOff, kOn, kOn}},
    {control_id::kCaribrate, {kOn, kOff, kOff, kOn, kOn}},
}};

std::optional<bool> Decode(char cell) {
    if (cell == kKeep)
        return std::nullopt;
    return cell == kOn;
}

}  // namespace

// Linear search; a control without a row, such as kGet, gives nothing for every event. Example:
// kStop with UpdateStarted reads column 2, '.', so it keeps its state.
std::optional<bool> AvailabilityAfter(ControlEvent event, int control_id) {
    for (const Row& row : kRows) {
        if (row.id == control_id)
            return Decode(row.after[static_cast<int>(event)]);
    }
    return std::nullopt;
}

std::optional<bool> StartupAvailability(int control_id) {
    return AvailabilityAfter(ControlEvent::PortClosed, control_id);
}

}  // namespace tellwick::ui
