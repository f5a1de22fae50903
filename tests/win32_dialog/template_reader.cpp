/*
 * Takes an extended dialog template apart field by field, in the order its bytes lie. A private
 * Cursor walks the bytes: each read either advances past a value or, on overrun, sets a sticky
 * failure flag and yields zero. The reader can therefore run straight through and test ok() once
 * at the end. Names and ordinals become strings, and the ordinal class names of predefined
 * controls become their class names.
 */
#include "template_reader.h"

#include <cstring>

namespace tellwick::dialog_check {
namespace {

class Cursor {
public:
    Cursor(const std::uint8_t* bytes, size_t size) : bytes_(bytes), size_(size) {}

    bool ok() const { return ok_; }
    template <typename T>
    T Take() {
        T value{};
        // Compares against the bytes left before copying; at_ stays put on overrun, and ok_ is
        // never set back to true.
        if (at_ + sizeof(T) > size_) {
            ok_ = false;
            return value;
        }
        std::memcpy(&value, bytes_ + at_, sizeof(T));
        at_ += sizeof(T);
        return value;
    }
    std::wstring TakeString() {
        std::wstring text;
        // The terminating zero is consumed but not appended; an overrun also ends the string.
        for (wchar_t c = Take<WORD>(); ok_ && c != 0; c = Take<WORD>()) text.push_back(c);
        return text;
    }
    // A name or a number: 0 none, 0xFFFF and a number, or a string.
    std::wstring TakeNameOrOrdinal() {
        const WORD first = Take<WORD>();
        if (first == 0)
            return {};
        if (first == 0xFFFF)
            return L"#" + std::to_wstring(Take<WORD>());
        std::wstring text(1, static_cast<wchar_t>(first));
        return text + TakeString();
    }
    // Rounds up to a multiple of n: at 13 with n 4, (13+3)/4*4 = 16; at 16 it stays.
    void AlignTo(size_t n) { at_ = (at_ + n - 1) / n * n; }
    void Skip(size_t n) { at_ += n; }

private:
    const std::uint8_t* bytes_;
    size_t size_;
    size_t at_ = 0;
    bool ok_ = true;
};

// Only the six "#" names listed here are replaced; any other name, strings included, passes
// through unchanged.
std::wstring PredefinedClass(const std::wstring& name) {
    if (name == L"#128")
        return L"Button";
    if (name == L"#129")
        return L"Edit";
    if (name == L"#130")
        return L"Static";
    if (name == L"#131")
        return L"ListBox";
    if (name == L"#132")
        return L"ScrollBar";
    if (name == L"#133")
        return L"ComboBox";
    return name;
}

}  // namespace

std::optional<DialogTemplate> ReadDialogTemplate(const std::uint8_t* bytes, size_t size) {
    Cursor in(bytes, size);
    DialogTemplate dialog;
    // The first WORD must be version 1 and the second the 0xFFFF signature of an extended
    // template; anything else, the older DLGTEMPLATE included, is refused.
    if (in.Take<WORD>() != 1 || in.Take<WORD>() != 0xFFFF)
        return std::nullopt;
    in.Take<DWORD>();  // help id
    dialog.ex_style = in.Take<DWORD>();
    dialog.style = in.Take<DWORD>();
    // In this layout the item count comes before the dialog's place and size, and it bounds the
    // item loop below.
    const WORD count = in.Take<WORD>();
    dialog.x = in.Take<short>();
    dialog.y = in.Take<short>();
    dialog.cx = in.Take<short>();
    dialog.cy = in.Take<short>();
    in.TakeNameOrOrdinal();  // menu
    in.TakeNameOrOrdinal();  // window class
    dialog.caption = in.TakeString();
    // The font block is present only when either font style bit is set; reading it otherwise would
    // shift every later field.
    if (dialog.style & (DS_SETFONT | DS_SHELLFONT)) {
        dialog.point_size = in.Take<WORD>();
        dialog.weight = in.Take<WORD>();
        dialog.italic = in.Take<BYTE>();
        dialog.charset = in.Take<BYTE>();
        dialog.typeface = in.TakeString();
    }
    for (WORD i = 0; i < count && in.ok(); ++i) {
        // Each item starts on a four-byte boundary, counted from the start of the template.
        in.AlignTo(4);
        TemplateItem item;
        in.Take<DWORD>();  // help id
        item.ex_style = in.Take<DWORD>();
        item.style = in.Take<DWORD>();
        item.x = in.Take<short>();
        item.y = in.Take<short>();
        item.cx = in.Take<short>();
        item.cy = in.Take<short>();
        item.id = static_cast<int>(in.Take<DWORD>());
        item.class_name = PredefinedClass(in.TakeNameOrOrdinal());
        item.text = in.TakeNameOrOrdinal();
        // A WORD gives the length in bytes of the creation data, which is passed over unread.
        in.Skip(in.Take<WORD>());  // creation data
        dialog.items.push_back(item);
    }
    // This also catches an overrun in the header, where reads went on past the failure and yielded
    // zeros.
    if (!in.ok())
        return std::nullopt;
    return dialog;
}

}  // namespace tellwick::dialog_check
