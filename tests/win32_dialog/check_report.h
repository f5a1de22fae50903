// One line per check, "ok" or "FAIL" with what was seen, and the count at the end.
#pragma once

#include <cstdio>
#include <string>

namespace tellwick::dialog_check {

class CheckReport {
public:
    void Check(bool passed, const std::string& what, const std::string& seen = {}) {
        if (passed) {
            ++passed_;
            std::printf("ok   - %s\n", what.c_str());
        } else {
            ++failed_;
            std::printf("FAIL - %s%s%s\n", what.c_str(), seen.empty() ? "" : ": ", seen.c_str());
        }
        std::fflush(stdout);
    }
    int Finish() const {
        std::printf("%d passed, %d failed\n", passed_, failed_);
        return failed_ == 0 ? 0 : 1;
    }

private:
    int passed_ = 0;
    int failed_ = 0;
};

// ASCII texts between the template table and the Win32 API; anything else shows as '?'.
std::string Narrow(const std::wstring& text);
std::wstring Wide(const char* text);

}  // namespace tellwick::dialog_check
