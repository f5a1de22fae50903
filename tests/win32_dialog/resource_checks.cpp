/*
 * Checks an executable's resources against the expected dialog template, icon set, manifest and
 * version block, reporting each comparison through a CheckReport. CheckResources loads the file as
 * a data file, runs the dialog, icon and manifest checks on that module, frees it, and then reads
 * the version block by path, which needs no loaded module. Each check first reports whether its
 * resource exists and returns early when it does not, so later comparisons never read a missing
 * block. Failing comparisons carry the value seen, with style words in hex.
 */
#include "resource_checks.h"

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "expected_template.h"
#include "template_reader.h"

namespace tellwick::dialog_check {
namespace {

// The dialog and icon are looked up in this language only; the manifest lookup takes no language.
const WORD kChinese = MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED);

// Formats a style word as eight hex digits, e.g. WS_CHILD | WS_VISIBLE gives 0x50000000; the
// 16-byte buffer holds those 10 characters and the terminator.
std::string Hex(DWORD value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08lx", static_cast<unsigned long>(value));
    return text;
}

// Returns the bytes and size of one resource, or {nullptr, 0} when it is absent; the bytes stay
// valid only while the module is loaded.
std::pair<const std::uint8_t*, size_t> Resource(HMODULE module, LPCWSTR type, LPCWSTR name,
                                                WORD language) {
    HRSRC found = FindResourceExW(module, type, name, language);
    if (found == nullptr)
        return {nullptr, 0};
    return {static_cast<const std::uint8_t*>(LockResource(LoadResource(module, found))),
            SizeofResource(module, found)};
}

void CheckDialog(HMODULE module, CheckReport& report) {
    const auto [bytes, size] = Resource(module, RT_DIALOG, MAKEINTRESOURCEW(102), kChinese);
    report.Check(bytes != nullptr, "dialog 102 exists in Chinese (Simplified, PRC)");
    if (bytes == nullptr)
        return;
    const std::optional<DialogTemplate> read = ReadDialogTemplate(bytes, size);
    report.Check(read.has_value(), "dialog 102 is an extended template");
    if (!read)
        return;
    const DialogTemplate& d = *read;
    report.Check(d.x == 0 && d.y == 0 && d.cx == ui::kTemplateWidth && d.cy == ui::kTemplateHeight,
                 "dialog at 0,0, 242 by 246",
                 std::to_string(d.x) + "," + std::to_string(d.y) + " " + std::to_string(d.cx) +
                     "x" + std::to_string(d.cy));
    report.Check(d.caption == Wide(ui::kDialogCaption), "dialog caption", Narrow(d.caption));
    report.Check(d.style == kDialogStyle, "dialog style", Hex(d.style));
    report.Check(d.ex_style == WS_EX_APPWINDOW, "dialog extended style WS_EX_APPWINDOW",
                 Hex(d.ex_style));
    report.Check(d.point_size == 9 && d.typeface == L"MS Shell Dlg" && d.weight == 0 &&
                     d.italic == 0 && d.charset == DEFAULT_CHARSET,
                 "font 9-point MS Shell Dlg, weight and italics unset, default character set",
                 std::to_string(d.point_size) + " " + Narrow(d.typeface) + " weight " +
                     std::to_string(d.weight) + " italic " + std::to_string(d.italic) +
                     " charset " + std::to_string(d.charset));
    report.Check(d.items.size() == ui::kDialogTemplate.size(), "19 controls",
                 std::to_string(d.items.size()));
    // Bounded by both lengths, so after a count mismatch, already reported above, only the pairs
    // present in both lists are compared.
    for (size_t i = 0; i < d.items.size() && i < ui::kDialogTemplate.size(); ++i) {
        const TemplateItem& got = d.items[i];
        const ui::TemplateControl& want = ui::kDialogTemplate[i];
        const ExpectedKind kind = ExpectedFor(want.kind);
        const std::string name = "control " + std::to_string(i + 1) + " (" + want.object_name + ")";
        report.Check(got.id == want.id, name + " number " + std::to_string(want.id),
                     std::to_string(got.id));
        // Window class names are matched without regard to case; windres writes a named
        // class in capitals.
        report.Check(lstrcmpiW(got.class_name.c_str(), kind.class_name) == 0,
                     name + " class " + Narrow(kind.class_name), Narrow(got.class_name));
        report.Check(got.text == Wide(want.caption), name + " caption", Narrow(got.text));
        report.Check(
            got.x == want.x && got.y == want.y && got.cx == want.width && got.cy == want.height,
            name + " place",
            std::to_string(got.x) + "," + std::to_string(got.y) + " " + std::to_string(got.cx) +
                "x" + std::to_string(got.cy));
        // Every control must carry exactly WS_CHILD, WS_VISIBLE and its kind's styles, plus
        // ES_READONLY when the table marks it read-only; any extra bit fails the comparison.
        const DWORD style = WS_CHILD | WS_VISIBLE | kind.style | (want.read_only ? ES_READONLY : 0);
        report.Check(got.style == style, name + " style", Hex(got.style) + ", want " + Hex(style));
        report.Check(got.ex_style == kind.ex_style, name + " extended style", Hex(got.ex_style));
    }
}

void CheckIcon(HMODULE module, CheckReport& report) {
    const auto [bytes, size] = Resource(module, RT_GROUP_ICON, MAKEINTRESOURCEW(128), kChinese);
    report.Check(bytes != nullptr && size >= 6, "icon 128 exists in Chinese (Simplified, PRC)");
    if (bytes == nullptr || size < 6)
        return;
    // A group icon resource starts with a 6-byte header whose image count is the word at offset 4,
    // followed by 14-byte entries.
    const WORD count = *reinterpret_cast<const WORD*>(bytes + 4);
    std::set<std::pair<int, int>> images;  // size, bits per pixel
    // An entry is read only when all 14 of its bytes lie inside the resource; e.g. with size 34,
    // entries 0 and 1 end at 20 and 34 and are read, while entry 2 would end at 48 and stops the
    // loop.
    for (WORD i = 0; i < count && 6 + (i + 1) * 14u <= size; ++i) {
        const std::uint8_t* entry = bytes + 6 + i * 14;
        // The width byte holds 0 for a 256-pixel image; the bit count is the word at offset 6 of
        // the entry.
        const int side = entry[0] == 0 ? 256 : entry[0];
        images.insert({side, *reinterpret_cast<const WORD*>(entry + 6)});
    }
    // Thirteen pairs in all, four sides at three depths plus 256 px at 32 bits; duplicate entries
    // collapse in the set, so only distinct pairs are compared.
    std::set<std::pair<int, int>> wanted{{256, 32}};
    for (int side : {16, 24, 32, 48})
        for (int bits : {4, 8, 32}) wanted.insert({side, bits});
    report.Check(images == wanted,
                 "icon 128 holds 16, 24, 32, 48 px at 4, 8, 32 bits and 256 px at 32 bits",
                 std::to_string(images.size()) + " images");
}

// The returned length counts the terminating null, which is dropped; a zero length gives an empty
// string, and a missing key gives the text (none), which then shows in the failure.
std::wstring VersionString(const std::vector<std::uint8_t>& block, const wchar_t* key) {
    wchar_t* value = nullptr;
    UINT length = 0;
    const std::wstring path = std::wstring(L"\\StringFileInfo\\080404b0\\") + key;
    if (!VerQueryValueW(block.data(), path.c_str(), reinterpret_cast<void**>(&value), &length))
        return L"(none)";
    return std::wstring(value, length > 0 ? length - 1 : 0);
}

void CheckVersion(const wchar_t* exe, CheckReport& report) {
    DWORD ignored = 0;
    // A size of zero, as for a file with no version resource, leaves the block empty and the read
    // is skipped.
    std::vector<std::uint8_t> block(GetFileVersionInfoSizeW(exe, &ignored));
    const bool read = !block.empty() &&
                      GetFileVersionInfoW(exe, 0, static_cast<DWORD>(block.size()), block.data());
    report.Check(read, "version block exists");
    if (!read)
        return;
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length);
    // Each version part packs two numbers in its high and low words: 0x00010000 is 1.0 and
    // 0x00000001 is 0.1, giving 1.0.0.1.
    report.Check(fixed != nullptr && fixed->dwFileVersionMS == 0x00010000 &&
                     fixed->dwFileVersionLS == 0x00000001 &&
                     fixed->dwProductVersionMS == 0x00010000 &&
                     fixed->dwProductVersionLS == 0x00000001,
                 "file and product version 1.0.0.1");
    report.Check(
        fixed != nullptr && fixed->dwFileType == VFT_APP && fixed->dwFileOS == VOS_NT_WINDOWS32,
        "an application for 32-bit Windows NT");
    // Translation is an array of language and code-page word pairs; only the first pair is
    // compared, and length is in bytes, so 4 means one pair.
    WORD* translation = nullptr;
    VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation",
                   reinterpret_cast<void**>(&translation), &length);
    report.Check(translation != nullptr && length >= 4 && translation[0] == 0x0804 &&
                     translation[1] == 0x04B0,
                 "translation 0804, 04B0");
    const std::pair<const wchar_t*, const wchar_t*> strings[] = {
        {L"FileDescription", L"Tellwick"},
        {L"InternalName", L"Tellwick.exe"},
        {L"OriginalFilename", L"Tellwick.exe"},
        {L"FileVersion", L"1.0.0.1"},
        {L"ProductVersion", L"1.0.0.1"}};
    for (const auto& [key, value] : strings) {
        const std::wstring got = VersionString(block, key);
        report.Check(got == value, Narrow(key) + " is " + Narrow(value), Narrow(got));
    }
}

void CheckManifest(HMODULE module, CheckReport& report) {
    HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(1), RT_MANIFEST);
    report.Check(found != nullptr, "manifest 1 exists");
    if (found == nullptr)
        return;
    const auto* text = static_cast<const char*>(LockResource(LoadResource(module, found)));
    const std::string manifest(text, SizeofResource(module, found));
    const char* parts[] = {"name=\"Microsoft.Windows.Common-Controls\"",
                           "version=\"6.0.0.0\"",
                           "publicKeyToken=\"6595b64144ccf1df\"",
                           "level=\"asInvoker\"",
                           "uiAccess=\"false\"",
                           ">true</dpiAware>"};
    // Each part is a plain substring search over the raw manifest bytes, so attribute order and
    // spacing elsewhere do not matter, but the quoting must match exactly.
    for (const char* part : parts)
        report.Check(manifest.find(part) != std::string::npos, std::string("manifest has ") + part);
}

}  // namespace

void CheckResources(const wchar_t* exe, CheckReport& report) {
    HMODULE module = LoadLibraryExW(exe, nullptr, LOAD_LIBRARY_AS_DATAFILE);
    report.Check(module != nullptr, "the executable loads as a resource file");
    if (module == nullptr)
        return;
    CheckDialog(module, report);
    CheckIcon(module, report);
    CheckManifest(module, report);
    // The module is freed before the version check, which reads the file by its path.
    FreeLibrary(module);
    CheckVersion(exe, report);
}

}  // namespace tellwick::dialog_check
