// The system's Open dialog for the image file.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

namespace tellwick::win32ui {

// One file type, shown as `label` with `pattern`; the chosen full path, or nothing when the
// chooser was left without a choice.
std::optional<std::string> ChooseFileToOpen(HWND owner, std::string_view label,
                                            std::string_view pattern);

}  // namespace tellwick::win32ui
