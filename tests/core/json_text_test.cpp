// The JSON strings of the tools' records: whatever bytes a port name, a path or a device's
// text holds, the record is valid UTF-8 JSON and each byte can be read back.
#include "core/json_text.h"

#include <gtest/gtest.h>

#include <cctype>
#include <limits>
#include <string>

namespace tellwick {
namespace {

using namespace std::string_literals;

struct EscapeCase {
    const char* name;
    std::string text;
    std::string json;  // without the quotes around it
};

// Adjacent literals keep a hex escape from swallowing the letters after it.
const EscapeCase kEscapeCases[] = {
    {"plain ASCII", "COM1 ok", "COM1 ok"},
    {"empty", "", ""},
    {"quote and backslash", R"(C:\fw "new".bin)", R"(C:\\fw \"new\".bin)"},
    {"slash left as it is", "/dev/ttyS0", "/dev/ttyS0"},
    {"NUL", "a\0b"s, R"(a\u0000b)"},
    {"tab, line feed, carriage return", "\t\n\r", R"(\u0009\u000a\u000d)"},
    {"last control character", "\x1f", R"(\u001f)"},
    {"space, the first that needs nothing", " ", " "},
    {"DEL is valid JSON as it is", "\x7f", "\x7f"},
    {"two-byte sequence", "caf\xc3\xa9", "caf\xc3\xa9"},
    {"smallest two-byte sequence", "\xc2\x80", "\xc2\x80"},
    {"three-byte sequence", "\xe2\x82\xac", "\xe2\x82\xac"},
    {"smallest three-byte sequence", "\xe0\xa0\x80", "\xe0\xa0\x80"},
    {"last before the surrogates", "\xed\x9f\xbf", "\xed\x9f\xbf"},
    {"first after the surrogates", "\xee\x80\x80", "\xee\x80\x80"},
    {"four-byte sequence", "\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
    {"U+10FFFF, the last", "\xf4\x8f\xbf\xbf", "\xf4\x8f\xbf\xbf"},
    {"overlong NUL", "\xc0\x80", R"(\u00c0\u0080)"},
    {"overlong two-byte form", "\xc1\xbf", R"(\u00c1\u00bf)"},
    {"overlong three-byte form", "\xe0\x9f\xbf", R"(\u00e0\u009f\u00bf)"},
    {"overlong four-byte form", "\xf0\x8f\xbf\xbf", R"(\u00f0\u008f\u00bf\u00bf)"},
    {"surrogate", "\xed\xa0\x80", R"(\u00ed\u00a0\u0080)"},
    {"past U+10FFFF", "\xf4\x90\x80\x80", R"(\u00f4\u0090\u0080\u0080)"},
    {"lead byte past F4", "\xf5\x80\x80\x80", R"(\u00f5\u0080\u0080\u0080)"},
    {"FE and FF", "\xfe\xff", R"(\u00fe\u00ff)"},
    {"stray continuation byte",
     "a\x80"
     "b",
     R"(a\u0080b)"},
    {"two-byte sequence cut at the end", "a\xc3", R"(a\u00c3)"},
    {"three-byte sequence cut at the end", "\xe2\x82", R"(\u00e2\u0082)"},
    {"four-byte sequence cut at the end", "\xf0\x9f\x98", R"(\u00f0\u009f\u0098)"},
    {"sequence cut by a letter",
     "\xe2\x82"
     "x",
     R"(\u00e2\u0082x)"},
    {"sequence cut by NUL", "\xc3\0"s, R"(\u00c3\u0000)"},
    {"sequence cut by a quote", "\xc3\"", R"(\u00c3\")"},
    {"cut sequence, then a whole one", "\xe2\xc3\xa9", "\\u00e2\xc3\xa9"},
};

class JsonEscaping : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(JsonEscaping, WritesTheTextAsAValidJsonString) {
    std::string out = "x";  // appended to, never replaced
    AppendJsonString(out, GetParam().text);
    EXPECT_EQ(out, "x\"" + GetParam().json + "\"");
}

INSTANTIATE_TEST_SUITE_P(Cases, JsonEscaping, ::testing::ValuesIn(kEscapeCases),
                         [](const auto& info) {
                             std::string name;
                             for (const char c : std::string(info.param.name))
                                 name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             return name;
                         });

struct NumberCase {
    double value;
    const char* format;
    const char* json;
};

TEST(JsonNumber, FiniteValuesAsFormattedAndTheRestAsNull) {
    const NumberCase cases[] = {
        {25.5, "%.1f", "25.5"},
        {-0.25, "%.3f", "-0.250"},
        {1e300, "%.0e", "1e+300"},
        {std::numeric_limits<double>::quiet_NaN(), "%.1f", "null"},
        {std::numeric_limits<double>::infinity(), "%.1f", "null"},
        {-std::numeric_limits<double>::infinity(), "%.1f", "null"},
    };
    for (const auto& c : cases) {
        std::string out;
        AppendJsonNumber(out, c.value, c.format);
        EXPECT_EQ(out, c.json) << c.format;
    }
}

}  // namespace
}  // namespace tellwick
