// The calibration text and the temperature display keep "." as the decimal point while the
// process runs under a locale whose point is ",".
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "service/capturing_transmitter.h"
#include "service/service_commands.h"
#include "support/recording_bridge.h"

namespace tellwick {
namespace {

namespace fs = std::filesystem;

#ifdef _WIN32
constexpr const char* kGerman = "German_Germany.1252";
#else
constexpr const char* kGerman = "de_DE.UTF-8";
#endif

// Switches to a German locale for each test. When the system has none installed but has the
// sources, one is compiled into a scratch folder, once for the suite.
class GermanLocale : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
#ifndef _WIN32
        if (std::setlocale(LC_ALL, kGerman) != nullptr) {
            std::setlocale(LC_ALL, "C");
            return;
        }
        if (!fs::exists("/usr/share/i18n/locales/de_DE"))
            return;
        char dir_template[] = "/tmp/tellwick-locale-XXXXXX";
        if (::mkdtemp(dir_template) == nullptr)
            return;
        scratch_ = dir_template;
        const std::string command = "localedef -i de_DE -f UTF-8 '" +
                                    (scratch_ / "de_DE.UTF-8").string() + "' >/dev/null 2>&1";
        [[maybe_unused]] const int status = std::system(command.c_str());
        ::setenv("LOCPATH", scratch_.c_str(), 1);
#endif
    }
    static void TearDownTestSuite() {
#ifndef _WIN32
        ::unsetenv("LOCPATH");
#endif
        if (!scratch_.empty())
            fs::remove_all(scratch_);
        scratch_.clear();
    }

    void SetUp() override {
        if (std::setlocale(LC_ALL, kGerman) == nullptr) {
            GTEST_SKIP() << "no German locale installed, and none could be compiled";
        }
        char printed[16];
        std::snprintf(printed, sizeof printed, "%.1f", 25.5);
        ASSERT_STREQ(printed, "25,5") << "the locale is not in effect";
    }
    void TearDown() override {
        std::setlocale(LC_ALL, "C");
    }

    static inline fs::path scratch_;
};

TEST_F(GermanLocale, CalibrationTextIsReadWithAPoint) {
    testing::RecordingBridge bridge;
    testing::CapturingTransmitter port(bridge);
    ServiceCommands service(bridge, port);
    bridge.calibration_text = "25.5";
    service.SendCalibration();
    bridge.calibration_text = "25,5";  // the local way of writing it is refused, not read as 25
    service.SendCalibration();

    EXPECT_EQ(port.frames(), (std::vector<std::string>{"AA BB CC 04 41 CC 00 00 54"}));
    ASSERT_EQ(bridge.calls("ShowMessage").size(), 1u);
    EXPECT_EQ(bridge.calls("ShowMessage")[0].text, kCalibrationRefusedText);
}

TEST_F(GermanLocale, TemperatureIsShownWithAPoint) {
    EXPECT_EQ(FormatTemperature(25.5f), "25.5");
    EXPECT_EQ(FormatTemperature(-10.0f), "-10.0");
}

}  // namespace
}  // namespace tellwick
