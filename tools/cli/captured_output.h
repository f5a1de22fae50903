// Output kept in memory: the status lines of a port among several, which the caller does not
// show, and what the tests look at.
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

private:
    std::string text_;
};

}  // namespace tellwick::cli
