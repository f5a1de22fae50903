// Ports that no bus announces: symbolic links in a directory that the user names, such as
// the links that tellwick-devsim --link makes to its pseudo-terminals. udev neither lists nor
// announces them, so they are read from the directory and followed by watching it.
#pragma once

#include <string>
#include <vector>

#include "serial/port_enumeration.h"

namespace tellwick {

// The directory named by TELLWICK_PORT_LINKS; empty when it is not set.
std::string PortLinkDirectory();

// The entries of `directory` that lead to a character device (a terminal, an adapter), by
// their path in the directory, each described as "link to " and the device it leads to.
// Hidden entries, dangling links and anything else are left out; a missing directory has none.
std::vector<PortInfo> PortsFromLinkDirectory(const std::string& directory);

}  // namespace tellwick
