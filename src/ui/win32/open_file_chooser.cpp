#include "ui/win32/open_file_chooser.h"

#include <commdlg.h>

#include <vector>

#include "serial/win32/windows_text.h"

namespace tellwick::win32ui {

std::optional<std::string> ChooseFileToOpen(HWND owner, std::string_view label,
                                            std::string_view pattern) {
    // Pairs of label and pattern, each ended by a null, the list by one more.
    std::wstring filter = WideFromUtf8(label);
    filter.push_back(L'\0');
    filter += WideFromUtf8(pattern);
    filter.push_back(L'\0');
    filter.push_back(L'\0');

    std::vector<wchar_t> path(32768, L'\0');  // long paths included
    OPENFILENAMEW chooser{};
    chooser.lStructSize = sizeof chooser;
    chooser.hwndOwner = owner;
    chooser.lpstrFilter = filter.c_str();
    chooser.nFilterIndex = 1;
    chooser.lpstrFile = path.data();
    chooser.nMaxFile = static_cast<DWORD>(path.size());
    chooser.Flags = OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY;
    if (!GetOpenFileNameW(&chooser))
        return std::nullopt;
    return Utf8FromWide(path.data());
}

}  // namespace tellwick::win32ui
