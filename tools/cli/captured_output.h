// Output kept in memory, for a command run on one port among several whose text the caller
// shows in its own way.
#pragma once

#include <string>
#include <string_view>

#include "console_output.h"

namespace tellwick::cli {

class StringSink final : public OutputSink {
public:
    void Write(std::string_view text) override { text_ += text; }
    const std::string& text() const { return text_; }
    void Clear() { text_.clear(); }
    // The last line, without its newline and without the tool's "tellwick-cli: " in front.
    std::string LastLine() const;

private:
    std::string text_;
};

}  // namespace tellwick::cli
