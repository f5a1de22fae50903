// The pieces of a display that keeps one line per port on a terminal and redraws each in
// place: padding to a column, the cursor's moves and the clearing of a line.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tellwick::cli {

inline std::string Padded(std::string_view text, std::size_t width) {
    std::string out(text);
    if (out.size() < width)
        out.append(width - out.size(), ' ');
    return out;
}

inline std::string CursorUp(std::size_t n) {
    return "\033[" + std::to_string(n) + "A";
}

inline std::string CursorDown(std::size_t n) {
    return "\033[" + std::to_string(n) + "B";
}

inline constexpr std::string_view kClearLine = "\r\033[K";

// A line cut to fit `width` columns (0: no limit). The last column is left free: a full
// row makes some terminals wrap at once, and a wrapped line moves every line below it.
inline std::string FitWidth(std::string text, std::size_t width) {
    if (width > 1 && text.size() >= width)
        text.resize(width - 1);
    return text;
}

}  // namespace tellwick::cli
