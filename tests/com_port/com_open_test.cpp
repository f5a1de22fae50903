// What the Win32 backend refuses before any port is held: the user reads the reason, and the
// link stays closed and writes nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "engine/failure_text.h"
#include "protocol/frame_parser.h"
#include "protocol/reply_handlers.h"
#include "serial/serial_link.h"
#include "support/recording_bridge.h"

namespace tellwick {
namespace {

namespace fs = std::filesystem;

struct RefusalCase {
    std::string port_text;
    PortFailureKind kind;
    std::string detail;
};

class ComOpenRefusal : public ::testing::TestWithParam<RefusalCase> {
protected:
    testing::RecordingBridge bridge;
    IgnoredReplies replies;
    FrameParser parser{replies};
    SerialLink link{bridge, parser};
};

TEST_P(ComOpenRefusal, ShowsTheReasonAndStaysClosed) {
    bridge.port_text = GetParam().port_text;
    const PortResult opened = link.OpenPort();

    EXPECT_FALSE(link.IsOpen());
    EXPECT_TRUE(bridge.calls("ShowMessage").empty()) << "the link shows no box itself";
    ASSERT_TRUE(opened.failure);
    EXPECT_EQ(opened.failure->kind, GetParam().kind);
    EXPECT_EQ(FailureTitle(*opened.failure), "Fail to open serial port!");
    EXPECT_EQ(FailureDetail(*opened.failure), GetParam().detail);
    EXPECT_TRUE(bridge.calls("SetStatusText").empty());
    const std::uint8_t frame[] = {0xAA, 0xBB, 0x01, 0x00, 0x00, 0x10};
    EXPECT_EQ(link.Transmit(frame).end, WriteEnd::NoPort);
}

std::string PlainFile() {
    const fs::path path = fs::temp_directory_path() / "tellwick-not-a-port.bin";
    std::ofstream(path, std::ios::binary) << "data";
    return path.string();
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ComOpenRefusal,
    ::testing::Values(
        RefusalCase{"", PortFailureKind::NoName, "No serial port was named."},
        RefusalCase{"COM0", PortFailureKind::NoSuchPort, "COM0: there is no such port."},
        // Opened as \\.\COM250, named as typed.
        RefusalCase{"COM250", PortFailureKind::NoSuchPort, "COM250: there is no such port."},
        RefusalCase{" COM13 ", PortFailureKind::NoSuchPort, "COM13: there is no such port."},
        RefusalCase{PlainFile(), PortFailureKind::NotASerialPort,
                    PlainFile() + " is not a serial port."}));

}  // namespace
}  // namespace tellwick
