#pragma once

// Small helpers of the diagnostics tests: files written in place, Python as the independent
// reference (Debian's /usr/bin/python3, installed by scripts/setup).
#include "Platform/foundation/Json.hpp"
#include "Platform/foundation/Process.hpp"
#include "Platform/foundation/URL.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace marivolt::tests {

inline bool havePython() {
    return ::access("/usr/bin/python3", X_OK) == 0;
}

// Runs a Python script with arguments and returns what it printed; fails the test on a non-zero exit.
inline std::string runPython(const std::string& script, std::vector<std::string> arguments = {},
                             std::optional<std::string_view> input = std::nullopt) {
    platform::foundation::Process::Configuration run;
    run.executable = "/usr/bin/python3";
    run.arguments = {"-c", script};
    run.arguments.insert(run.arguments.end(), arguments.begin(), arguments.end());
    auto result = platform::foundation::Process::run(run, input);
    EXPECT_TRUE(result.termination.reason == platform::foundation::ProcessTermination::Reason::Exit &&
                result.termination.status == 0)
        << result.error;
    return result.output;
}

inline void writeText(const std::filesystem::path& path, std::string_view text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(text.data(), static_cast<std::streamsize>(text.size()));
}

inline platform::foundation::URL fileURL(const std::filesystem::path& path) {
    return platform::foundation::URL::fileURL(path);
}

// Compares JSON values as values: the order of object members is not part of the comparison.
inline ::testing::AssertionResult sameJson(const platform::foundation::Json& actual,
                                           std::string_view expected) {
    const auto wanted = platform::foundation::parseJson(expected);
    const nlohmann::json a = nlohmann::json::parse(actual.dump());
    const nlohmann::json b = nlohmann::json::parse(wanted.dump());
    if (a == b)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "actual:   " << actual.dump() << "\nexpected: " << wanted.dump();
}

} // namespace marivolt::tests
