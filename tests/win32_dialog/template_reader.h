// An extended dialog template (DLGTEMPLATEEX) taken apart as the dialog manager reads it.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tellwick::dialog_check {

struct TemplateItem {
    DWORD ex_style = 0;
    DWORD style = 0;
    int x = 0, y = 0, cx = 0, cy = 0;
    int id = 0;
    std::wstring class_name;  // a predefined class's atom as its name ("Button", "Edit"...)
    std::wstring text;
};

struct DialogTemplate {
    DWORD ex_style = 0;
    DWORD style = 0;
    int x = 0, y = 0, cx = 0, cy = 0;
    std::wstring caption;
    int point_size = 0;
    int weight = 0;
    int italic = 0;
    int charset = 0;
    std::wstring typeface;
    std::vector<TemplateItem> items;
};

// Nothing when the bytes are no extended template.
std::optional<DialogTemplate> ReadDialogTemplate(const std::uint8_t* bytes, size_t size);

}  // namespace tellwick::dialog_check
