#include "captured_output.h"

namespace tellwick::cli {

std::string StringSink::LastLine() const {
    std::string_view text = text_;
    while (!text.empty() && text.back() == '\n') text.remove_suffix(1);
    const auto nl = text.rfind('\n');
    if (nl != std::string_view::npos)
        text.remove_prefix(nl + 1);
    constexpr std::string_view kTool = "tellwick-cli: ";
    if (text.starts_with(kTool))
        text.remove_prefix(kTool.size());
    return std::string(text);
}

}  // namespace tellwick::cli
