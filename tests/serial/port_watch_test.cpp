// Ports that no bus announces: the links in the directory named by TELLWICK_PORT_LINKS are
// listed, and the watch wakes when one comes or goes. The links lead to real pseudo-terminals.
#include "serial/port_watch.h"

#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iostream>

#include "support/pty_pair.h"
#include "serial/port_enumeration.h"
#include "serial/posix/port_links.h"
#include "support/temp_dir.h"

namespace tellwick {
namespace {

using testing::PtyPair;
using testing::TempDir;

bool Readable(int fd, int timeout_ms) {
    pollfd ready{fd, POLLIN, 0};
    return ::poll(&ready, 1, timeout_ms) == 1;
}

bool Listed(const std::string& path) {
    const auto ports = EnumeratePorts();
    return std::any_of(ports.begin(), ports.end(),
                       [&path](const PortInfo& port) { return port.path == path; });
}

// TELLWICK_PORT_LINKS for the life of one test.
class LinkDirectorySetting {
public:
    explicit LinkDirectorySetting(const std::string& directory) {
        ::setenv("TELLWICK_PORT_LINKS", directory.c_str(), 1);
    }
    ~LinkDirectorySetting() { ::unsetenv("TELLWICK_PORT_LINKS"); }
};

TEST(PortLinks, ListsTheLinksThatLeadToATerminal) {
    const TempDir dir;
    const PtyPair terminal;
    ASSERT_EQ(::symlink(terminal.path().c_str(), (dir.path() + "/ttyTW").c_str()), 0);
    ASSERT_EQ(::symlink(terminal.path().c_str(), (dir.path() + "/.ttyHidden").c_str()), 0);
    ASSERT_EQ(::symlink("/dev/pts/no-such-terminal", (dir.path() + "/ttyGone").c_str()), 0);
    std::ofstream(dir.path() + "/notes.txt") << "not a port\n";

    const std::vector<PortInfo> ports = PortsFromLinkDirectory(dir.path());
    ASSERT_EQ(ports.size(), 1u);
    EXPECT_EQ(ports[0].path, dir.path() + "/ttyTW");
    EXPECT_EQ(ports[0].description, "link to " + terminal.path());
}

TEST(PortLinks, NoDirectoryNoPorts) {
    const TempDir dir;
    EXPECT_TRUE(PortsFromLinkDirectory("").empty());
    EXPECT_TRUE(PortsFromLinkDirectory(dir.path() + "/missing").empty());
}

TEST(PortWatch, WakesWhenALinkComesAndGoesAndTheListFollows) {
    const TempDir dir;
    const LinkDirectorySetting setting(dir.path());
    PortWatch watch;
    if (!watch.failure().empty())
        std::cout << "not watched here: " << watch.failure() << "\n";
    ASSERT_GE(watch.descriptor(), 0);
    const std::string link = dir.path() + "/ttyTW";
    EXPECT_FALSE(Listed(link));

    const PtyPair terminal;
    ASSERT_EQ(::symlink(terminal.path().c_str(), link.c_str()), 0);
    ASSERT_TRUE(Readable(watch.descriptor(), 5000)) << "no notice of the new link";
    EXPECT_TRUE(watch.TakeNotices());
    EXPECT_TRUE(Listed(link));
    // Every notice was taken: the descriptor no longer wakes the event loop.
    EXPECT_FALSE(Readable(watch.descriptor(), 0));

    ASSERT_EQ(::unlink(link.c_str()), 0);
    ASSERT_TRUE(Readable(watch.descriptor(), 5000)) << "no notice of the link going";
    EXPECT_TRUE(watch.TakeNotices());
    EXPECT_FALSE(Listed(link));
}

}  // namespace
}  // namespace tellwick
