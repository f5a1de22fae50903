// The percentage texts a test expects, written as the range they run through.
#pragma once

#include <string>
#include <vector>

namespace tellwick::testing {

// "first%", "first+1%", ... "last%": each whole percentage once.
inline std::vector<std::string> PercentTexts(int first, int last) {
    std::vector<std::string> out;
    for (int p = first; p <= last; ++p) out.push_back(std::to_string(p) + "%");
    return out;
}

}  // namespace tellwick::testing
