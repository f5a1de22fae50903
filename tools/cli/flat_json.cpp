/*
 * Parses one flat JSON object with a reader that walks the text once, using a single cursor.
 * Object drives the parse. It takes braces, names and separators, and hands each value to Value,
 * which picks String, a literal word or Number by the next character. Only blanks may follow the
 * closing brace. Any failure anywhere yields nothing, never a partial object.
 */
#include "flat_json.h"

#include <cstdint>
#include <cstdlib>

namespace tellwick::cli {

namespace {

// Holds a view of the text and a cursor into it, so the text must outlive the Reader;
// ParseFlatJson meets this by using it at once.
class Reader {
public:
    explicit Reader(std::string_view text) : text_(text) {}

    std::optional<FlatJsonObject> Object() {
        FlatJsonObject object;
        if (!Take('{'))
            return std::nullopt;
        // An immediate closing brace is the empty object "{}". Otherwise at least one member must
        // follow, so "{,}" and a trailing comma both fail when String finds no opening quote.
        if (!Take('}')) {
            do {
                std::string name;
                if (!String(name) || !Take(':'))
                    return std::nullopt;
                auto value = Value();
                // A name seen twice rejects the whole text, because emplace keeps the first value
                // and reports no insertion.
                if (!value || !object.emplace(std::move(name), std::move(*value)).second)
                    return std::nullopt;
            } while (Take(','));
            if (!Take('}'))
                return std::nullopt;
        }
        // Blanks after the closing brace are allowed and anything else is not, so "{} x" fails
        // here.
        SkipBlanks();
        if (at_ != text_.size())
            return std::nullopt;
        return object;
    }

private:
    void SkipBlanks() {
        while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t' ||
                                      text_[at_] == '\r' || text_[at_] == '\n'))
            ++at_;
    }
    // Skips blanks before looking, so any structural character may be preceded by whitespace.
    bool Take(char c) {
        SkipBlanks();
        if (at_ < text_.size() && text_[at_] == c) {
            ++at_;
            return true;
        }
        return false;
    }
    // Matches at the cursor without skipping blanks, so callers skip them first. A prefix match is
    // enough: "nullx" takes "null" and leaves "x" for the next Take to reject.
    bool Word(std::string_view word) {
        if (text_.substr(at_, word.size()) != word)
            return false;
        at_ += word.size();
        return true;
    }

    std::optional<FlatJsonValue> Value() {
        SkipBlanks();
        if (at_ >= text_.size())
            return std::nullopt;
        if (text_[at_] == '"') {
            std::string s;
            if (!String(s))
                return std::nullopt;
            return s;
        }
        if (Word("null"))
            return nullptr;
        if (Word("true"))
            return true;
        if (Word("false"))
            return false;
        return Number();
    }

    // Gathers the longest run of characters that may appear in a number, then accepts it only if
    // strtod reads that run in full. "1e5" gives 100000, while strtod stops "1-2" at the minus and
    // it fails.
    std::optional<FlatJsonValue> Number() {
        const std::size_t begin = at_;
        while (at_ < text_.size() &&
               std::string_view("+-0123456789.eE").find(text_[at_]) != std::string_view::npos)
            ++at_;
        if (at_ == begin)
            return std::nullopt;
        const std::string digits(text_.substr(begin, at_ - begin));
        char* end = nullptr;
        const double value = std::strtod(digits.c_str(), &end);
        if (end != digits.c_str() + digits.size())
            return std::nullopt;
        return value;
    }

    // Encodes a code point as UTF-8 in one to four bytes, chosen by its size. For example, 0xE9
    // becomes 0xC0|3 = C3 followed by 0x80|0x29 = A9.
    static void AppendUtf8(std::string& out, std::uint32_t c) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }

    // Reads exactly four hex digits of either case, advancing the cursor. Fewer than four
    // characters left, or any other character, fails.
    bool Hex4(std::uint32_t& out) {
        if (at_ + 4 > text_.size())
            return false;
        out = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = text_[at_++];
            out <<= 4;
            if (c >= '0' && c <= '9')
                out |= static_cast<std::uint32_t>(c - '0');
            else if (c >= 'a' && c <= 'f')
                out |= static_cast<std::uint32_t>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                out |= static_cast<std::uint32_t>(c - 'A' + 10);
            else
                return false;
        }
        return true;
    }

    bool String(std::string& out) {
        if (!Take('"'))
            return false;
        while (at_ < text_.size()) {
            const char c = text_[at_++];
            if (c == '"')
                return true;
            // A raw control character is refused; it must come escaped.
            if (static_cast<unsigned char>(c) < 0x20)
                return false;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (at_ >= text_.size())
                return false;
            const char e = text_[at_++];
            switch (e) {
                case '"':
                case '\\':
                case '/':
                    out += e;
                    break;
                case 'b':
                    out += '\b';
                    break;
                case 'f':
                    out += '\f';
                    break;
                case 'n':
                    out += '\n';
                    break;
                case 'r':
                    out += '\r';
                    break;
                case 't':
                    out += '\t';
                    break;
                case 'u': {
                    std::uint32_t c1 = 0;
                    if (!Hex4(c1))
                        return false;
                    if (c1 >= 0xD800 && c1 < 0xDC00) {
                        std::uint32_t c2 = 0;
                        if (!Word("\\u") || !Hex4(c2) || c2 < 0xDC00 || c2 >= 0xE000)
                            return false;
                        c1 = 0x10000 + ((c1 - 0xD800) << 10) + (c2 - 0xDC00);
                    }
                    AppendUtf8(out, c1);
                    break;
                }
                default:
                    return false;
            }
        }
        // Text that ends before the closing quote fails.
        return false;
    }

    std::string_view text_;
    std::size_t at_ = 0;
};

}  // namespace

std::optional<FlatJsonObject> ParseFlatJson(std::string_view text) {
    return Reader(text).Object();
}

}  // namespace tellwick::cli
