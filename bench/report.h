// The benchmark's table: one row per figure, grouped under headings.
#pragma once

#include <string>
#include <vector>

namespace tellwick::bench {

class Report {
public:
    void Heading(std::string text);
    void Row(std::string figure, std::string value, std::string note = {});
    void Print() const;

private:
    struct Line {
        bool heading = false;
        std::string figure, value, note;
    };
    std::vector<Line> lines_;
};

std::string Fixed(double value, int decimals, const std::string& unit = {});

}  // namespace tellwick::bench
