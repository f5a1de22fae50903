#include "serial/posix/port_links.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

namespace tellwick {

namespace fs = std::filesystem;

std::string PortLinkDirectory() {
    const char* directory = std::getenv("TELLWICK_PORT_LINKS");
    return directory != nullptr ? directory : "";
}

std::vector<PortInfo> PortsFromLinkDirectory(const std::string& directory) {
    std::vector<PortInfo> ports;
    if (directory.empty())
        return ports;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(directory, ec)) {
        const fs::path path = entry.path();
        if (path.filename().string().starts_with('.'))
            continue;
        struct stat target {};
        if (::stat(path.c_str(), &target) != 0 || !S_ISCHR(target.st_mode))
            continue;
        std::error_code resolve_error;
        const fs::path device = fs::canonical(path, resolve_error);
        ports.push_back({path.string(), resolve_error ? "" : "link to " + device.string()});
    }
    return ports;
}

}  // namespace tellwick
