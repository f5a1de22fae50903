// Reading one flat JSON object back, whole or not at all.
#include "flat_json.h"

#include <gtest/gtest.h>

namespace tellwick::cli {
namespace {

TEST(FlatJsonTest, ReadsNamesWithStringsNumbersAndLiterals) {
    const auto object = ParseFlatJson(
        R"( {"a":"x\"y\\z\u00ff\ud83d\ude00","n":-1.5e2,"t":true,"f":false,"z":null} )");
    ASSERT_TRUE(object.has_value());
    EXPECT_EQ(std::get<std::string>(object->at("a")), "x\"y\\z\xc3\xbf\xf0\x9f\x98\x80");
    EXPECT_EQ(std::get<double>(object->at("n")), -150.0);
    EXPECT_EQ(std::get<bool>(object->at("t")), true);
    EXPECT_EQ(std::get<bool>(object->at("f")), false);
    EXPECT_TRUE(std::holds_alternative<std::nullptr_t>(object->at("z")));
    EXPECT_TRUE(ParseFlatJson("{}").has_value());
}

TEST(FlatJsonTest, AnythingButOneWholeFlatObjectIsRefused) {
    for (const char* text : {
             "",
             "{",
             R"({"a":1)",
             R"({"a":"unended})",
             R"({"a":1}{"b":2})",
             R"({"a":1} x)",
             R"({"a":[1]})",
             R"({"a":{"b":1}})",
             R"({"a":1,"a":2})",
             R"({"a":tru})",
             R"({"a":1.2.3})",
             R"({"a":"\x"})",
             R"({"a":"\ud83d"})",
             "{\"a\":\"line\nbreak\"}",
             R"({a:1})",
         }) {
        EXPECT_FALSE(ParseFlatJson(text).has_value()) << text;
    }
}

}  // namespace
}  // namespace tellwick::cli
