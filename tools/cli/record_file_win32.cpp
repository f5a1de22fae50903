// Records files, port presence and the host name on Windows.
#include <windows.h>

#include <cstdint>
#include <stdexcept>

#include "core/native_path.h"
#include "core/shown_text.h"
#include "record_file.h"
#include "serial/com_port_text.h"
#include "serial/win32/windows_text.h"

namespace tellwick::cli {

namespace {

HANDLE AsHandle(std::intptr_t handle) {
    return reinterpret_cast<HANDLE>(handle);
}

std::string Reason(const std::string& path, DWORD error) {
    return ShownText(path) + ": " + WindowsErrorText(error);
}

bool WriteAll(HANDLE file, std::string_view bytes) {
    while (!bytes.empty()) {
        DWORD written = 0;
        if (!::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
            written == 0)
            return false;
        bytes.remove_prefix(written);
    }
    return true;
}

}  // namespace

RecordFile::RecordFile(const std::string& path) : path_(path) {
    // Appending only: every write goes to the end, whoever else writes.
    const HANDLE file =
        ::CreateFileW(PathFromUtf8(path).c_str(), FILE_APPEND_DATA | FILE_READ_DATA,
                      FILE_SHARE_READ, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        throw std::runtime_error("cannot open the records file " + Reason(path, ::GetLastError()));
    handle_ = reinterpret_cast<std::intptr_t>(file);
    LARGE_INTEGER size{};
    if (::GetFileSizeEx(file, &size) && size.QuadPart > 0) {
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>((size.QuadPart - 1) & 0xFFFFFFFF);
        at.OffsetHigh = static_cast<DWORD>((size.QuadPart - 1) >> 32);
        char last = '\n';
        DWORD read = 0;
        if (::ReadFile(file, &last, 1, &read, &at) && read == 1 && last != '\n' &&
            (!WriteAll(file, "\n") || !::FlushFileBuffers(file))) {
            const DWORD error = ::GetLastError();
            ::CloseHandle(file);
            throw std::runtime_error("cannot write to the records file " + Reason(path, error));
        }
    }
}

RecordFile::~RecordFile() {
    ::CloseHandle(AsHandle(handle_));
}

std::optional<std::string> RecordFile::Append(std::string_view line) {
    std::string whole(line);
    whole += '\n';
    std::lock_guard lock(mutex_);
    if (!WriteAll(AsHandle(handle_), whole) || !::FlushFileBuffers(AsHandle(handle_)))
        return "cannot write the record to " + Reason(path_, ::GetLastError());
    return std::nullopt;
}

bool PortIsPresent(const std::string& port) {
    // COM7 is there while the system has a device of that name.
    const std::wstring name = WideFromUtf8(ComDosName(port));
    wchar_t target[1024];
    return !name.empty() && ::QueryDosDeviceW(name.c_str(), target, 1024) != 0;
}

bool OpenRefusalPasses(int system_code) {
    switch (static_cast<DWORD>(system_code)) {
        case ERROR_NOT_READY:  // the device is going or coming
        case ERROR_GEN_FAILURE:
        case ERROR_DEVICE_NOT_CONNECTED:
        case ERROR_DEVICE_REMOVED:
        case ERROR_OPERATION_ABORTED:
            return true;
        default:
            return false;
    }
}

std::string StationHostName() {
    wchar_t name[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD length = MAX_COMPUTERNAME_LENGTH + 1;
    if (!::GetComputerNameW(name, &length))
        return {};
    return Utf8FromWide(std::wstring(name, length));
}

}  // namespace tellwick::cli
