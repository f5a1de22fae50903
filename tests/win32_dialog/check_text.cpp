/*
 * Converts text one character at a time: wide code units below 128 narrow unchanged, others become
 * '?', and narrow bytes widen as unsigned.
 */
#include "check_report.h"

namespace tellwick::dialog_check {

std::string Narrow(const std::wstring& text) {
    std::string narrow;
    for (wchar_t c : text) narrow.push_back(c < 128 ? static_cast<char>(c) : '?');
    return narrow;
}

std::wstring Wide(const char* text) {
    std::wstring wide;
    for (; *text != 0; ++text) wide.push_back(static_cast<unsigned char>(*text));
    return wide;
}

}  // namespace tellwick::dialog_check
