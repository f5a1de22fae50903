// What changed between two port lists: the ports that came and the ports that went.
#pragma once

#include <vector>

#include "serial/port_enumeration.h"

namespace tellwick {

struct PortListChanges {
    std::vector<PortInfo> added;    // in the order of the new list
    std::vector<PortInfo> removed;  // in the order of the old list
    bool empty() const { return added.empty() && removed.empty(); }
};

// Ports are told apart by path. A path whose description changed (another adapter on the
// same name) went and came again. Entries with an empty path are no ports and are ignored.
PortListChanges ComparePortLists(const std::vector<PortInfo>& before,
                                 const std::vector<PortInfo>& now);

}  // namespace tellwick
