#include "serial/port_list_changes.h"

#include <algorithm>

namespace tellwick {
namespace {

bool Holds(const std::vector<PortInfo>& list, const PortInfo& port) {
    return std::any_of(list.begin(), list.end(), [&port](const PortInfo& p) {
        return p.path == port.path && p.description == port.description;
    });
}

}  // namespace

PortListChanges ComparePortLists(const std::vector<PortInfo>& before,
                                 const std::vector<PortInfo>& now) {
    PortListChanges changes;
    for (const PortInfo& port : before) {
        if (!port.path.empty() && !Holds(now, port))
            changes.removed.push_back(port);
    }
    for (const PortInfo& port : now) {
        if (!port.path.empty() && !Holds(before, port))
            changes.added.push_back(port);
    }
    return changes;
}

}  // namespace tellwick
