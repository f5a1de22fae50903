#include "ports_watch.h"

#include <poll.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "console_output.h"
#include "core/shown_text.h"
#include "serial/port_list_changes.h"
#include "serial/port_watch.h"

namespace tellwick::cli {
namespace {

std::string ChangeLines(const PortListChanges& changes) {
    std::string text;
    for (const PortInfo& port : changes.removed)
        text += "removed\t" + ShownText(port.path) + "\t" + ShownText(port.description) + "\n";
    for (const PortInfo& port : changes.added)
        text += "added\t" + ShownText(port.path) + "\t" + ShownText(port.description) + "\n";
    return text;
}

}  // namespace

int RunPortsWatch(Console& console) {
    PortWatch watch;
    if (watch.descriptor() < 0) {
        console.err.Line("tellwick-cli: cannot watch the serial ports: " + watch.failure());
        return kExitFailure;
    }
    if (!watch.failure().empty())
        console.err.Line("tellwick-cli: some changes will not be seen: " + watch.failure());
    std::vector<PortInfo> listed = EnumeratePorts();
    console.err.Line("Watching the serial ports; Ctrl-C ends.");
    for (;;) {
        pollfd ready[2] = {{watch.descriptor(), POLLIN, 0}, {console.signal_fd, POLLIN, 0}};
        if (::poll(ready, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            console.err.Line(std::string("tellwick-cli: poll: ") + std::strerror(errno));
            return kExitFailure;
        }
        if (ready[1].revents != 0)
            return kExitSuccess;
        if (ready[0].revents == 0 || !watch.TakeNotices())
            continue;
        std::vector<PortInfo> found = EnumeratePorts();
        console.out.Write(ChangeLines(ComparePortLists(listed, found)));
        listed = std::move(found);
        if (const int error = console.out.error(); error != 0) {
            console.err.Line("tellwick-cli: " + WriteFailure("standard output", error));
            return kExitFailure;
        }
    }
}

}  // namespace tellwick::cli
