// The port combo box following the ports that come and go while the window is open: what the
// user typed or chose is never overwritten.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "serial/port_enumeration.h"

namespace tellwick::dialog {

// What the port combo box shows now.
struct PortComboState {
    std::vector<PortInfo> entries;        // the ports listed, in any order
    std::optional<std::string> selected;  // the text of the selected entry, when one is
    std::string edit_text;                // what the edit field holds, typed or chosen
};

// How to bring the combo box to a new list of ports.
struct PortComboUpdate {
    std::vector<std::string> remove;    // entries to take out, by their text
    std::vector<PortInfo> add;          // entries to put in where the sorted order puts them
    std::optional<std::string> select;  // the entry selected afterwards; none: no selection
    std::string edit_text;              // the edit field afterwards: what it held before
    bool empty() const { return remove.empty() && add.empty(); }
};

// A selected entry that is still listed stays selected; one that went leaves no selection and
// its text in the edit field, where the user may still open it (or see that it is gone).
PortComboUpdate MergePortList(const PortComboState& now, const std::vector<PortInfo>& found);

}  // namespace tellwick::dialog
