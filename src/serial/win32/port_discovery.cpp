// The COM ports of a Windows machine: the system's MS-DOS device names, described by the
// device each one stands for.
#include <windows.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <string>
#include <vector>

#include "serial/com_port_text.h"
#include "serial/port_enumeration.h"
#include "serial/win32/windows_text.h"

namespace tellwick {
namespace {

// The list of names is given 65,535 characters first; a longer one is asked for again with
// room to spare, up to a limit that no machine reaches.
constexpr DWORD kFirstCapacity = 65'535;
constexpr DWORD kMostCapacity = 16 * 1024 * 1024;

std::vector<std::wstring> DosDeviceNames() {
    std::vector<wchar_t> buffer;
    for (DWORD capacity = kFirstCapacity; capacity <= kMostCapacity; capacity *= 4) {
        buffer.assign(capacity + 1, L'\0');
        const DWORD length = ::QueryDosDeviceW(nullptr, buffer.data(), capacity);
        if (length != 0) {
            std::vector<std::wstring> names;
            for (const wchar_t* p = buffer.data(); p < buffer.data() + length && *p;) {
                names.emplace_back(p);
                p += names.back().size() + 1;
            }
            return names;
        }
        if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER)
            break;
    }
    return {};
}

// COM number to the device it stands for, from the system's SERIALCOMM map (value name: the
// device, such as \Device\Serial0; value: the port name).
std::map<std::int32_t, std::string> SerialCommDevices() {
    std::map<std::int32_t, std::string> devices;
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ,
                        &key) != ERROR_SUCCESS)
        return devices;
    for (DWORD index = 0;; ++index) {
        wchar_t name[256];
        wchar_t data[256];
        DWORD name_length = 256;
        DWORD data_bytes = sizeof data - sizeof(wchar_t);
        DWORD type = 0;
        const LONG rc = ::RegEnumValueW(key, index, name, &name_length, nullptr, &type,
                                        reinterpret_cast<BYTE*>(data), &data_bytes);
        if (rc == ERROR_NO_MORE_ITEMS)
            break;
        if (rc != ERROR_SUCCESS || type != REG_SZ)
            continue;
        data[data_bytes / sizeof(wchar_t)] = L'\0';
        const auto number = ComNumberOfDeviceName(Utf8FromWide(data));
        if (number)
            devices.emplace(*number, Utf8FromWide({name, name_length}));
    }
    ::RegCloseKey(key);
    return devices;
}

// The device that a DOS name points at, such as \Device\Serial0.
std::string DosDeviceTarget(const std::wstring& name) {
    wchar_t target[1024];
    const DWORD length = ::QueryDosDeviceW(name.c_str(), target, 1024);
    return length > 0 ? Utf8FromWide(target) : std::string();
}

}  // namespace

std::vector<PortInfo> EnumeratePorts() {
    std::map<std::int32_t, std::wstring> found;  // by number: COM2 before COM10
    for (const std::wstring& name : DosDeviceNames()) {
        const auto number = ComNumberOfDeviceName(Utf8FromWide(name));
        // A name with no digits after "COM" gives 0, which names no port to open.
        if (number && *number > 0)
            found.emplace(*number, name);
    }
    const auto described = SerialCommDevices();
    std::vector<PortInfo> ports;
    for (const auto& [number, name] : found) {
        const auto it = described.find(number);
        ports.push_back({"COM" + std::to_string(number),
                         it != described.end() ? it->second : DosDeviceTarget(name)});
    }
    return ports;
}

std::string PortPathFromText(std::string_view text) {
    return ComDevicePath(text);
}

std::string PortIdentity(std::string_view text) {
    std::string name = ComDosName(text);
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return name;
}

std::string AdapterSerialNumber(std::string_view) {
    // The COM name alone does not lead to the USB device here; the record leaves it empty.
    return {};
}

}  // namespace tellwick
