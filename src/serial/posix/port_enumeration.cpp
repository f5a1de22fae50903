#include "serial/port_enumeration.h"

#include <fcntl.h>
#include <libudev.h>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>

#include "serial/posix/port_filter.h"
#include "serial/posix/port_links.h"

namespace tellwick {
namespace {

namespace fs = std::filesystem;

// Legacy 8250 ports of a kernel without the sysfs "type" attribute are asked directly.
// Other drivers are not opened: opening a port raises its modem lines.
std::optional<int> ProbeUartType(const std::string& name) {
    if (!name.starts_with("ttyS"))
        return std::nullopt;
    const std::string path = "/dev/" + name;
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    serial_struct serial{};
    const bool known = ::ioctl(fd, TIOCGSERIAL, &serial) == 0;
    ::close(fd);
    if (!known)
        return std::nullopt;
    return serial.type;
}

std::optional<int> ParseType(const char* text) {
    if (!text || !*text)
        return std::nullopt;
    try {
        return std::stoi(text);
    } catch (...) {
        return std::nullopt;
    }
}

// udev keeps blanks in vendor and model names as '_'.
std::string Unescape(const char* text) {
    std::string s = text ? text : "";
    std::replace(s.begin(), s.end(), '_', ' ');
    return s;
}

std::string Property(udev_device* dev, const char* from_database, const char* raw) {
    if (const char* v = udev_device_get_property_value(dev, from_database); v && *v)
        return v;
    return Unescape(udev_device_get_property_value(dev, raw));
}

std::string SysAttr(udev_device* dev, const char* name) {
    const char* v = dev ? udev_device_get_sysattr_value(dev, name) : nullptr;
    return v ? v : "";
}

std::string DescribeUdevPort(udev_device* dev) {
    std::string vendor = Property(dev, "ID_VENDOR_FROM_DATABASE", "ID_VENDOR");
    std::string model = Property(dev, "ID_MODEL_FROM_DATABASE", "ID_MODEL");
    std::string serial = Unescape(udev_device_get_property_value(dev, "ID_SERIAL_SHORT"));
    if (vendor.empty() && model.empty()) {
        // Without the udev database, the USB device itself still names maker and product.
        udev_device* usb = udev_device_get_parent_with_subsystem_devtype(dev, "usb", "usb_device");
        vendor = SysAttr(usb, "manufacturer");
        model = SysAttr(usb, "product");
        if (serial.empty())
            serial = SysAttr(usb, "serial");
    }
    return DescribePort(vendor, model, serial);
}

struct UdevDeleter {
    void operator()(udev* u) const { udev_unref(u); }
    void operator()(udev_enumerate* e) const { udev_enumerate_unref(e); }
    void operator()(udev_device* d) const { udev_device_unref(d); }
};
template <typename T>
using UdevPtr = std::unique_ptr<T, UdevDeleter>;

std::optional<std::vector<PortInfo>> EnumerateWithUdev() {
    UdevPtr<udev> context(udev_new());
    if (!context)
        return std::nullopt;
    UdevPtr<udev_enumerate> list(udev_enumerate_new(context.get()));
    if (!list || udev_enumerate_add_match_subsystem(list.get(), "tty") < 0 ||
        udev_enumerate_scan_devices(list.get()) < 0) {
        return std::nullopt;
    }
    std::vector<PortInfo> ports;
    udev_list_entry* entry = nullptr;
    udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(list.get())) {
        UdevPtr<udev_device> dev(
            udev_device_new_from_syspath(context.get(), udev_list_entry_get_name(entry)));
        if (!dev)
            continue;
        const char* node = udev_device_get_devnode(dev.get());
        const char* name = udev_device_get_sysname(dev.get());
        if (!node || !name)
            continue;
        PortCandidate candidate{name, udev_device_get_parent(dev.get()) != nullptr,
                                ParseType(udev_device_get_sysattr_value(dev.get(), "type"))};
        if (!candidate.uart_type)
            candidate.uart_type = ProbeUartType(candidate.name);
        if (!IsUsablePort(candidate))
            continue;
        ports.push_back({node, DescribeUdevPort(dev.get())});
    }
    return ports;
}

std::string ReadLine(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

// The USB device above a tty device: the first ancestor that has a vendor id.
std::string DescribeSysfsPort(const fs::path& device) {
    std::error_code ec;
    for (fs::path dir = fs::canonical(device, ec); !ec && dir.has_relative_path();
         dir = dir.parent_path()) {
        if (fs::exists(dir / "idVendor", ec)) {
            return DescribePort(ReadLine(dir / "manufacturer"), ReadLine(dir / "product"),
                                ReadLine(dir / "serial"));
        }
    }
    return {};
}

std::vector<PortInfo> EnumerateWithSysfs(const fs::path& class_tty) {
    std::vector<PortInfo> ports;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(class_tty, ec)) {
        const fs::path dir = entry.path();
        const fs::path device = dir / "device";
        PortCandidate candidate{dir.filename().string(), fs::exists(device, ec),
                                ParseType(ReadLine(dir / "type").c_str())};
        if (!candidate.uart_type)
            candidate.uart_type = ProbeUartType(candidate.name);
        if (!IsUsablePort(candidate))
            continue;
        ports.push_back({"/dev/" + candidate.name, DescribeSysfsPort(device)});
    }
    return ports;
}

void SortByPath(std::vector<PortInfo>& ports) {
    std::sort(ports.begin(), ports.end(),
              [](const PortInfo& a, const PortInfo& b) { return a.path < b.path; });
}

}  // namespace

std::vector<PortInfo> EnumeratePorts() {
    auto ports = EnumerateWithUdev();
    if (!ports)
        ports = EnumerateWithSysfs("/sys/class/tty");
    for (PortInfo& link : PortsFromLinkDirectory(PortLinkDirectory()))
        ports->push_back(std::move(link));
    SortByPath(*ports);
    return std::move(*ports);
}

std::vector<PortInfo> EnumeratePortsFromSysfs(const std::string& class_tty) {
    auto ports = EnumerateWithSysfs(class_tty);
    SortByPath(ports);
    return ports;
}

std::string AdapterSerialNumber(std::string_view port) {
    std::error_code ec;
    const fs::path device = fs::canonical(PortPathFromText(port), ec);
    if (ec)
        return {};
    UdevPtr<udev> context(udev_new());
    if (!context)
        return {};
    UdevPtr<udev_device> dev(udev_device_new_from_subsystem_sysname(
        context.get(), "tty", device.filename().string().c_str()));
    if (!dev)
        return {};
    if (const char* serial = udev_device_get_property_value(dev.get(), "ID_SERIAL_SHORT");
        serial && *serial)
        return serial;
    return SysAttr(udev_device_get_parent_with_subsystem_devtype(dev.get(), "usb", "usb_device"),
                   "serial");
}

}  // namespace tellwick
