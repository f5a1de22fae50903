// The open-file chooser of the Open File button.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

class QWidget;

namespace tellwick::ui {

// Shows the chooser with one file type; the chosen full path, or nothing when it was left
// without a choice.
std::optional<std::string> ChooseFileToOpen(QWidget* owner, std::string_view filter_label,
                                            std::string_view pattern);

// Tests answer the chooser through this hook instead of a window; the tool never sets it.
using FileChooserHook = std::function<std::optional<std::string>(std::string_view filter_label,
                                                                 std::string_view pattern)>;
void SetFileChooserHookForTesting(FileChooserHook hook);

}  // namespace tellwick::ui
