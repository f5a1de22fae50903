/*
 * Turns the difference between the listed and the found ports into removals and additions, and
 * keeps the selection only when its path is still among the found ports.
 */
#include "dialog/port_combo_merge.h"

#include <algorithm>

#include "serial/port_list_changes.h"

namespace tellwick::dialog {

PortComboUpdate MergePortList(const PortComboState& now, const std::vector<PortInfo>& found) {
    const PortListChanges changes = ComparePortLists(now.entries, found);
    PortComboUpdate update;
    for (const PortInfo& port : changes.removed) update.remove.push_back(port.path);
    update.add = changes.added;
    const bool still_listed =
        now.selected && std::any_of(found.begin(), found.end(), [&now](const PortInfo& port) {
            return port.path == *now.selected;
        });
    // A vanished selection leaves select empty, while edit_text still carries its text.
    if (still_listed)
        update.select = now.selected;
    update.edit_text = now.edit_text;
    return update;
}

}  // namespace tellwick::dialog
