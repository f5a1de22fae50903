/*
 * Collects headings and rows in order and prints them together as a three-column Markdown table.
 * Headings become bold rows with an empty value and note.
 */
#include "report.h"

#include <cstdio>

namespace tellwick::bench {

void Report::Heading(std::string text) {
    lines_.push_back({true, std::move(text), {}, {}});
}

void Report::Row(std::string figure, std::string value, std::string note) {
    lines_.push_back({false, std::move(figure), std::move(value), std::move(note)});
}

// A Markdown table, so that the output can go into docs/performance.md as it stands.
void Report::Print() const {
    std::printf("| %-46s | %14s | %s |\n", "Figure", "Value", "Note");
    // The dash runs match the padded widths plus their spaces, 46 + 2 and 14 + 2 counting the
    // colon, which right-aligns the value column.
    std::printf("|%s|%s:|%s|\n", std::string(48, '-').c_str(), std::string(15, '-').c_str(),
                std::string(40, '-').c_str());
    for (const auto& l : lines_) {
        if (l.heading) {
            const std::string title = "**" + l.figure + "**";
            std::printf("| %-46s | %14s | %s |\n", title.c_str(), "", "");
        } else {
            std::printf("| %-46s | %14s | %s |\n", l.figure.c_str(), l.value.c_str(),
                        l.note.c_str());
        }
    }
    std::fflush(stdout);
}

std::string Fixed(double value, int decimals, const std::string& unit) {
    char buf[64];
    // Fixed(2.5, 3, "ms") gives "2.500 ms"; an empty unit leaves just the number.
    std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
    return unit.empty() ? std::string(buf) : std::string(buf) + " " + unit;
}

}  // namespace tellwick::bench
