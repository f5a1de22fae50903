// Where the well-formed UTF-8 sequences of a text are, for the texts that carry names and
// device texts byte for byte (records, console lines).
#pragma once

#include <cstddef>
#include <string_view>

namespace tellwick {

// The length of the well-formed UTF-8 sequence that starts text[at], or 0 when the byte there
// begins none (a stray continuation byte, an overlong form, a surrogate, past U+10FFFF, or a
// sequence cut short).
std::size_t Utf8SequenceAt(std::string_view text, std::size_t at);

}  // namespace tellwick
