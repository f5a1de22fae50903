// Reads back one JSON object of the kind the tools write as a record: names with strings,
// numbers, true, false or null, and no nesting. Anything else, or anything after the
// object, makes the text unreadable: a record is taken whole or not at all.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace tellwick::cli {

using FlatJsonValue = std::variant<std::nullptr_t, bool, double, std::string>;
using FlatJsonObject = std::map<std::string, FlatJsonValue, std::less<>>;

// The object, or nothing when `text` is not exactly one flat JSON object.
std::optional<FlatJsonObject> ParseFlatJson(std::string_view text);

}  // namespace tellwick::cli
