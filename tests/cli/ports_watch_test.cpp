// tellwick-cli ports --watch against a port that comes and goes: the link that
// tellwick-devsim --link makes in the directory named by TELLWICK_PORT_LINKS.
#include <signal.h>

#include <gtest/gtest.h>

#include "cli_process.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace tellwick::cli::testing {
namespace {

using namespace std::chrono_literals;
using tellwick::testing::ChildProcess;
using tellwick::testing::StderrInherited;
using tellwick::testing::TempDir;

bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

struct EndCase {
    int signal;
    const char* name;
};

void PrintTo(const EndCase& c, std::ostream* os) {
    *os << c.name;
}

class PortsWatchTest : public ::testing::TestWithParam<EndCase> {};

TEST_P(PortsWatchTest, PrintsAPortThatComesAndGoesAndEndsWithStatus0) {
    const TempDir links;
    CliProcess watch({"ports", "--watch"}, WithEnv({"TELLWICK_PORT_LINKS=" + links.path()}));
    ASSERT_TRUE(watch.WaitForStderr(
        [](const std::string& err) { return Has(err, "Watching the serial ports"); }, 10s))
        << watch.err();

    const std::string link = links.path() + "/ttyTW";
    std::string terminal;
    {
        ChildProcess device(TELLWICK_DEVSIM_PATH, {"--link", link}, StderrInherited());
        terminal = device.ReadLine();
        ASSERT_TRUE(terminal.starts_with("/dev/pts/")) << terminal;
        const std::string added = "added\t" + link + "\tlink to " + terminal + "\n";
        ASSERT_TRUE(
            watch.WaitForStdout([&](const std::string& out) { return Has(out, added); }, 10s));
        EXPECT_EQ(device.Finish(true), 0);  // SIGTERM: the device takes its link away
    }
    const std::string removed = "removed\t" + link + "\tlink to " + terminal + "\n";
    ASSERT_TRUE(
        watch.WaitForStdout([&](const std::string& out) { return Has(out, removed); }, 10s));

    watch.Signal(GetParam().signal);
    const auto result = watch.Wait(10s);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->exit_code, 0) << result->err;
    EXPECT_EQ(result->out, "added\t" + link + "\tlink to " + terminal + "\n" + removed);
}

INSTANTIATE_TEST_SUITE_P(Signals, PortsWatchTest,
                         ::testing::Values(EndCase{SIGINT, "CtrlC"}, EndCase{SIGTERM, "SIGTERM"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PortsWatchEndTest, StopsWithStatus1WhenTheOutputIsGone) {
    const TempDir links;
    CliProcess watch({"ports", "--watch"}, [&] {
        SpawnOptions spawn = StdoutTo("/dev/full");
        spawn.env = {"TELLWICK_PORT_LINKS=" + links.path()};
        return spawn;
    }());
    ASSERT_TRUE(watch.WaitForStderr(
        [](const std::string& err) { return Has(err, "Watching the serial ports"); }, 10s))
        << watch.err();
    ChildProcess device(TELLWICK_DEVSIM_PATH, {"--link", links.path() + "/ttyTW"},
                        StderrInherited());
    device.ReadLine();
    const auto result = watch.Wait(10s);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->exit_code, 1);
    EXPECT_TRUE(Has(result->err, "cannot write to standard output: No space left on device"))
        << result->err;
}

}  // namespace
}  // namespace tellwick::cli::testing
