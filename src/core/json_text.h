// Pieces of JSON text for the records that the tools print: one line per record, for
// production lines and test scripts to keep and parse.
#pragma once

#include <string>
#include <string_view>

namespace tellwick {

// Appends `text` as a JSON string: quoted, with quotes, backslashes and control characters
// escaped. The result is valid UTF-8 whatever `text` holds: a byte that is not part of a
// well-formed UTF-8 sequence is written as \u00XX, the character with the byte's value
// (0xFF becomes \u00ff).
void AppendJsonString(std::string& out, std::string_view text);

// Appends a number as JSON, written with the printf `format` for one double ("%.3f");
// null for NaN and infinities, which JSON cannot carry.
void AppendJsonNumber(std::string& out, double value, const char* format);

}  // namespace tellwick
