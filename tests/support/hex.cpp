/*
 * Converts between bytes and space-separated upper-case hex text, so tests can compare frames as
 * readable strings and write payloads as text.
 */
#include "support/hex.h"

#include <cctype>
#include <stdexcept>

namespace tellwick::testing {

std::string Hex(std::span<const std::uint8_t> bytes) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i)
            out += ' ';
        // High nibble first, so the byte 0xAB becomes "AB".
        out += kDigits[bytes[i] >> 4];
        out += kDigits[bytes[i] & 0xF];
    }
    return out;
}

std::vector<std::uint8_t> FromHex(std::string_view text) {
    std::vector<std::uint8_t> out;
    int nibbles = 0;
    std::uint8_t current = 0;
    for (char ch : text) {
        // Whitespace is skipped anywhere, even between the two digits of one byte: "A B" gives
        // 0xAB.
        if (std::isspace(static_cast<unsigned char>(ch)))
            continue;
        if (!std::isxdigit(static_cast<unsigned char>(ch))) {
            throw std::invalid_argument("not a hex digit in " + std::string(text));
        }
        const int v = std::isdigit(static_cast<unsigned char>(ch))
                          ? ch - '0'
                          : std::toupper(static_cast<unsigned char>(ch)) - 'A' + 10;
        // The cast to uint8_t drops the nibble two steps back, so only the last two digits make up
        // the byte that is pushed.
        current = static_cast<std::uint8_t>(current << 4 | v);
        if (++nibbles % 2 == 0)
            out.push_back(current);
    }
    // An odd digit count throws, while empty text gives an empty vector.
    if (nibbles % 2)
        throw std::invalid_argument("odd number of hex digits in " + std::string(text));
    return out;
}

}  // namespace tellwick::testing
