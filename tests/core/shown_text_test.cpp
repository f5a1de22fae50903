// Names in console lines: a control byte in a port or file name reaches no terminal and
// forges no line, while well-formed names are left as they are.
#include "core/shown_text.h"

#include <gtest/gtest.h>

#include <string>

namespace tellwick {
namespace {

using namespace std::string_literals;

struct ShownCase {
    const char* name;
    std::string text;
    std::string shown;
};

// Adjacent literals keep a hex escape from swallowing the letters after it.
const ShownCase kShownCases[] = {
    {"a port path", "/dev/serial/by-path/pci-0000:00:14.0-usb-0:1:1.0-port0",
     "/dev/serial/by-path/pci-0000:00:14.0-usb-0:1:1.0-port0"},
    {"empty", "", ""},
    {"backslashes of a Windows path", R"(C:\fw\image.bin)", R"(C:\fw\image.bin)"},
    {"quotes and blanks", "my \"new\" fw.bin", "my \"new\" fw.bin"},
    {"a terminal title sequence", "\033]0;x\007.bin", R"(\x1b]0;x\x07.bin)"},
    {"a clear-screen sequence", "fw\033[2J.bin", R"(fw\x1b[2J.bin)"},
    {"a line feed that would begin a forged line", "fw.bin\ntellwick-cli: success",
     R"(fw.bin\ntellwick-cli: success)"},
    {"a carriage return that would overwrite the line", "fw.bin\rok", R"(fw.bin\rok)"},
    {"a tab that would make a column", "a\tb", R"(a\tb)"},
    {"NUL", "a\0b"s, R"(a\x00b)"},
    {"backspace", "ab\b", R"(ab\x08)"},
    {"last C0 byte", "\x1f", R"(\x1f)"},
    {"space and tilde are shown", " ~", " ~"},
    {"DEL", "a\x7f", R"(a\x7f)"},
    {"U+0080, the first C1 character", "\xc2\x80", R"(\u0080)"},
    {"U+009B, the C1 CSI",
     "\xc2\x9b"
     "2J",
     R"(\u009b2J)"},
    {"U+009F, the last C1 character", "\xc2\x9f", R"(\u009f)"},
    {"U+00A0 is no control", "\xc2\xa0", "\xc2\xa0"},
    {"e acute", "caf\xc3\xa9.bin", "caf\xc3\xa9.bin"},
    {"euro sign", "\xe2\x82\xac", "\xe2\x82\xac"},
    {"four-byte character", "\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
    {"a lone 0x9B, CSI to an 8-bit terminal",
     "\x9b"
     "2J",
     R"(\x9b2J)"},
    {"a Latin-1 name", "caf\xe9", R"(caf\xe9)"},
    {"0xFF", "\xff", R"(\xff)"},
    {"a sequence cut short", "\xe2\x82", R"(\xe2\x82)"},
    {"an overlong slash", "\xc0\xaf", R"(\xc0\xaf)"},
    {"a surrogate", "\xed\xa0\x80", R"(\xed\xa0\x80)"},
    {"U+202E, which would show fw.exe's name backwards as fwexe.bin",
     "fw\xe2\x80\xae"
     "nib.exe",
     R"(fw\u202enib.exe)"},
    {"U+202A, the first embedding", "\xe2\x80\xaa", R"(\u202a)"},
    {"U+2066 and U+2069, an isolate opened and closed", "\xe2\x81\xa6x\xe2\x81\xa9",
     R"(\u2066x\u2069)"},
    {"U+200E and U+200F, the marks", "\xe2\x80\x8e\xe2\x80\x8f", R"(\u200e\u200f)"},
    {"U+061C, the Arabic letter mark", "\xd8\x9c", R"(\u061c)"},
    {"U+2028 and U+2029, where Python's splitlines begins a line",
     "fw.bin\xe2\x80\xa8"
     "done\xe2\x80\xa9",
     R"(fw.bin\u2028done\u2029)"},
    {"U+2027 and U+2065 beside them change nothing", "\xe2\x80\xa7\xe2\x81\xa5",
     "\xe2\x80\xa7\xe2\x81\xa5"},
    {"Hebrew letters keep their own direction", "\xd7\x90\xd7\x91.bin", "\xd7\x90\xd7\x91.bin"},
};

TEST(ShownTextTest, WritesOutEveryControlByteAndLeavesWellFormedNamesAsTheyAre) {
    for (const auto& c : kShownCases) EXPECT_EQ(ShownText(c.text), c.shown) << c.name;
}

TEST(ShownTextTest, ShowingAShownTextAgainChangesNothing) {
    // A line built from shown names may pass the rule once more where it is printed.
    for (const auto& c : kShownCases) EXPECT_EQ(ShownText(c.shown), c.shown) << c.name;
}

}  // namespace
}  // namespace tellwick
