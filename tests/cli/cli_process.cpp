#include "cli_process.h"

#include <gtest/gtest.h>

#include <sstream>

namespace tellwick::cli::testing {

CliResult RunCli(const std::vector<std::string>& args, std::chrono::milliseconds timeout,
                 const SpawnOptions& spawn) {
    CliProcess process(args, spawn);
    auto result = process.Wait(timeout);
    if (!result) {
        ADD_FAILURE() << "tellwick-cli did not end within " << timeout.count() << " ms; stderr:\n"
                      << process.err();
        return {};
    }
    return *result;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::string LastLine(const std::string& text) {
    const auto lines = Lines(text);
    return lines.empty() ? std::string() : lines.back();
}

}  // namespace tellwick::cli::testing
