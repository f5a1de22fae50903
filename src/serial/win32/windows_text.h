// Text between the core's UTF-8 strings and the wide strings of the Windows API, and the
// system's own words for an error code.
#pragma once

#include <string>
#include <string_view>

namespace tellwick {

std::wstring WideFromUtf8(std::string_view text);
std::string Utf8FromWide(std::wstring_view text);

// The system's message for a GetLastError() code, without the closing full stop; the code in
// decimal when the system has no message for it.
std::string WindowsErrorText(unsigned long error);

}  // namespace tellwick
