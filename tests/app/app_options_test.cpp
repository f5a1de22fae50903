// The dialog's --help and --version: read from its arguments, and answered by the built
// program before any window, with no display to open one on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/app_options.h"
#include "support/child_process.h"

namespace tellwick::app {
namespace {

using namespace std::chrono_literals;

struct OptionsCase {
    std::vector<std::string> args;
    AppStart start;
};

TEST(AppOptions, EachArgumentListAsksForWhatItSays) {
    const OptionsCase cases[] = {
        {{}, AppStart::Window},
        {{"--help"}, AppStart::Help},
        {{"-h"}, AppStart::Help},
        {{"--version"}, AppStart::Version},
        {{"-platform", "offscreen"}, AppStart::Window},  // the toolkit's own
        {{"-style", "fusion", "--help"}, AppStart::Help},
        {{"--helpful"}, AppStart::Window},
        {{"help"}, AppStart::Window},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ReadAppOptions(c.args), c.start) << ::testing::PrintToString(c.args);
    }
}

// With an X display that cannot be reached, a window could not open: the answers come anyway.
TEST(AppOptions, TheProgramAnswersWithoutAWindow) {
    const std::vector<std::string> no_display = {"DISPLAY=:tellwick-none",
                                                 "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM=xcb"};
    tellwick::testing::ChildProcess help(TELLWICK_APP_PATH, {"--help"},
                                         tellwick::testing::WithEnv(no_display));
    const auto shown = help.Wait(10s);
    ASSERT_TRUE(shown.has_value());
    EXPECT_EQ(shown->exit_code, 0) << shown->err;
    EXPECT_EQ(shown->err, "");
    EXPECT_NE(shown->out.find("\nUsage: tellwick [OPTIONS]\n\nOptions:\n"
                              "  -h,--help                   Print this help message and exit\n"
                              "  --version                   Display program version "
                              "information and exit\n"),
              std::string::npos)
        << shown->out;

    tellwick::testing::ChildProcess version(TELLWICK_APP_PATH, {"--version"},
                                            tellwick::testing::WithEnv(no_display));
    const auto told = version.Wait(10s);
    ASSERT_TRUE(told.has_value());
    EXPECT_EQ(told->exit_code, 0) << told->err;
    EXPECT_EQ(told->out, std::string("tellwick ") + TELLWICK_VERSION + "\n");
}

}  // namespace
}  // namespace tellwick::app
