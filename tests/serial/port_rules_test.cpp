// The rules that decide which ports are listed, which path a port text names, and what the
// user reads when a port cannot be opened.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <utility>
#include <vector>

#include "engine/failure_text.h"
#include "serial/port_enumeration.h"
#include "serial/posix/port_filter.h"
#include "serial/posix/serial_line.h"

namespace tellwick {
namespace {

struct PathCase {
    const char* text;
    const char* path;
};

class PortPathRule : public ::testing::TestWithParam<PathCase> {};

TEST_P(PortPathRule, NamesTheDevice) {
    EXPECT_EQ(PortPathFromText(GetParam().text), GetParam().path);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, PortPathRule,
    ::testing::Values(PathCase{"ttyUSB0", "/dev/ttyUSB0"}, PathCase{"/dev/ttyACM1", "/dev/ttyACM1"},
                      PathCase{"/tmp/port", "/tmp/port"}, PathCase{"pts/3", "/dev/pts/3"},
                      PathCase{"serial/by-id/usb-x", "/dev/serial/by-id/usb-x"},
                      PathCase{" ttyS1\n", "/dev/ttyS1"}, PathCase{"", ""}, PathCase{"  ", ""}));

struct FilterCase {
    const char* name;
    bool has_parent;
    std::optional<int> uart_type;
    bool usable;
};

class PortFilter : public ::testing::TestWithParam<FilterCase> {};

TEST_P(PortFilter, KeepsPortsATechnicianCanUse) {
    const auto& c = GetParam();
    EXPECT_EQ(IsUsablePort({c.name, c.has_parent, c.uart_type}), c.usable) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Candidates, PortFilter,
    ::testing::Values(FilterCase{"ttyUSB0", true, std::nullopt, true},  // USB adapter
                      FilterCase{"ttyACM0", true, std::nullopt, true},  // no serial core type
                      FilterCase{"ttyS0", true, 4, true},               // 8250 with a 16550A
                      FilterCase{"ttyS3", true, 0, false},              // 8250 with no UART
                      FilterCase{"ttyS4", true, std::nullopt, true},    // type not known
                      FilterCase{"ttyAMA0", true, 0, false},            // serial core, no UART
                      FilterCase{"tty0", false, std::nullopt, false},   // virtual console
                      FilterCase{"tty12", true, std::nullopt, false},   // even with a parent
                      FilterCase{"console", false, std::nullopt, false},
                      FilterCase{"ptmx", false, std::nullopt, false},  // no device behind
                      FilterCase{"ttyprintk", false, std::nullopt, false},
                      FilterCase{"", true, std::nullopt, false}));

TEST(PortFilter, TellsVirtualConsolesByName) {
    EXPECT_TRUE(IsVirtualConsoleName("tty"));
    EXPECT_TRUE(IsVirtualConsoleName("tty63"));
    EXPECT_FALSE(IsVirtualConsoleName("ttyS0"));
    EXPECT_FALSE(IsVirtualConsoleName("ttyUSB10"));
}

TEST(PortDescription, JoinsWhatIsKnown) {
    EXPECT_EQ(DescribePort("FTDI", "FT232R USB UART", "A50285BI"),
              "FTDI FT232R USB UART (A50285BI)");
    EXPECT_EQ(DescribePort("", "CP2102", ""), "CP2102");
    EXPECT_EQ(DescribePort("Prolific", "", "42"), "Prolific (42)");
    EXPECT_EQ(DescribePort("", "", ""), "");
}

// A /sys/class/tty laid out as the kernel does it, in a folder of its own.
class FakeSysfs {
public:
    FakeSysfs()
        : root_(std::filesystem::path(::testing::TempDir()) /
                ("sysfs-" + std::to_string(::getpid()))) {
        std::filesystem::remove_all(root_);
        std::filesystem::create_directories(class_tty());
    }
    ~FakeSysfs() { std::filesystem::remove_all(root_); }
    std::string class_tty() const { return (root_ / "class" / "tty").string(); }

    // A tty; `device` is its device folder under devices/ ("" for none), `type` its UART
    // type file ("" for none).
    void AddTty(const std::string& name, const std::string& device, const std::string& type) {
        const auto tty = root_ / "class" / "tty" / name;
        std::filesystem::create_directories(tty);
        if (!type.empty())
            Write(tty / "type", type);
        if (!device.empty()) {
            const auto target = root_ / "devices" / device;
            std::filesystem::create_directories(target);
            std::filesystem::create_directory_symlink(target, tty / "device");
        }
    }
    // A USB device folder under devices/ with its strings.
    void AddUsbDevice(const std::string& folder, const std::string& manufacturer,
                      const std::string& product, const std::string& serial) {
        const auto dir = root_ / "devices" / folder;
        std::filesystem::create_directories(dir);
        Write(dir / "idVendor", "0403");
        Write(dir / "manufacturer", manufacturer);
        Write(dir / "product", product);
        Write(dir / "serial", serial);
    }

private:
    static void Write(const std::filesystem::path& file, const std::string& text) {
        std::ofstream(file) << text << "\n";
    }
    std::filesystem::path root_;
};

TEST(PortEnumeration, SysfsWalkListsUsablePortsInTextOrderWithTheirUsbStrings) {
    FakeSysfs sysfs;
    sysfs.AddUsbDevice("pci0/usb1/1-1", "FTDI", "FT232R USB UART", "A50285BI");
    sysfs.AddTty("ttyUSB0", "pci0/usb1/1-1/1-1:1.0/ttyUSB0", "");
    sysfs.AddTty("ttyS4", "pnp0/00:04/tty/ttyS4", "4");                // a 16550A
    sysfs.AddTty("ttyS0", "platform/serial8250/tty/ttyS0", "0");       // no UART behind it
    sysfs.AddTty("ttyACM0", "pci0/usb1/1-2/1-2:1.0/tty/ttyACM0", "");  // no strings above
    sysfs.AddTty("tty1", "virtual/tty/tty1", "");                      // a virtual console
    sysfs.AddTty("ttyS9", "", "4");                                    // no device behind it
    sysfs.AddTty("console", "virtual/tty/console", "");
    const auto ports = EnumeratePortsFromSysfs(sysfs.class_tty());
    std::vector<std::pair<std::string, std::string>> listed;
    for (const auto& p : ports) listed.emplace_back(p.path, p.description);
    EXPECT_EQ(listed, (std::vector<std::pair<std::string, std::string>>{
                          {"/dev/ttyACM0", ""},
                          {"/dev/ttyS4", ""},
                          {"/dev/ttyUSB0", "FTDI FT232R USB UART (A50285BI)"}}));
}

TEST(PortEnumeration, SysfsWalkOfAMissingTreeListsNothing) {
    EXPECT_TRUE(EnumeratePortsFromSysfs(::testing::TempDir() + "no-sysfs-here").empty());
}

// This machine's own ports, where it has any: udev and the sysfs walk agree.
TEST(PortEnumeration, OnThisMachineSysfsWalkFindsWhatUdevFinds) {
    std::vector<std::string> from_udev, from_sysfs;
    for (const auto& p : EnumeratePorts()) from_udev.push_back(p.path);
    for (const auto& p : EnumeratePortsFromSysfs()) from_sysfs.push_back(p.path);
    if (from_udev.empty() && from_sysfs.empty())
        GTEST_SKIP() << "this machine has no serial port; the fake tree above stands in";
    EXPECT_EQ(from_sysfs, from_udev);
    for (const auto& path : from_udev) EXPECT_TRUE(std::filesystem::exists(path)) << path;
}

struct DetailCase {
    const char* name;
    OpenFailure failure;
    const char* group;
    const char* expected;
};

void PrintTo(const DetailCase& c, std::ostream* os) {
    *os << c.name;
}

class OpenFailureText : public ::testing::TestWithParam<DetailCase> {};

TEST_P(OpenFailureText, NamesThePortAndTheReason) {
    const auto& c = GetParam();
    EXPECT_EQ(FailureDetail(OpenPortFailure("/dev/ttyUSB0", c.failure, c.group)), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Failures, OpenFailureText,
    ::testing::Values(
        DetailCase{
            "Missing", {OpenStep::Open, ENOENT}, "", "/dev/ttyUSB0: No such file or directory."},
        DetailCase{"DeniedWithGroup",
                   {OpenStep::Open, EACCES},
                   "dialout",
                   "/dev/ttyUSB0: Permission denied. Ask to be added to the group dialout, "
                   "which owns the device, then log in again."},
        DetailCase{"DeniedGroupUnknown",
                   {OpenStep::Open, EACCES},
                   "",
                   "/dev/ttyUSB0: Permission denied. Ask to be added to the group that owns "
                   "the device (usually dialout), then log in again."},
        DetailCase{"ExclusiveOpenRefused",
                   {OpenStep::Open, EBUSY},
                   "",
                   "/dev/ttyUSB0 is in use by another program."},
        DetailCase{"LockHeld",
                   {OpenStep::Exclusive, EWOULDBLOCK},
                   "",
                   "/dev/ttyUSB0 is in use by another program."},
        DetailCase{
            "NotATerminal", {OpenStep::NotATerminal, 0}, "", "/dev/ttyUSB0 is not a serial port."},
        DetailCase{"SettingsRefused",
                   {OpenStep::Configure, EINVAL},
                   "",
                   "/dev/ttyUSB0 refused the line settings 115200 baud 8N1: Invalid argument."},
        DetailCase{"SettingsLost",
                   {OpenStep::SettingsLost, 0},
                   "",
                   "/dev/ttyUSB0 did not take the line settings 115200 baud 8N1."}));

TEST(OpenFailureText, AsksForAPortWhenNoneWasNamed) {
    EXPECT_EQ(FailureDetail(OpenPortFailure("", {OpenStep::NoName, 0}, "")),
              "No serial port was named.");
}

}  // namespace
}  // namespace tellwick
