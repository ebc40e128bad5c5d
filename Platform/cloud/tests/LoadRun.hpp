#pragma once

// A short run of the load test's driver (cloud_load) for the default test run: it checks the
// answers only; the measurements are Platform/cloud/bench/cloud-load.sh's.

#include "Platform/foundation/Process.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace cloudtest {

// Seeds the server with records, then runs 16 connections over 2 processes for `seconds`: every
// request gets a correct answer or an error with a retry-after, none hangs, and the run ends by
// itself.
inline void expectShortLoadRunAnswersEveryRequest(const std::string& url, const std::filesystem::path& folder,
                                                  double seconds) {
    const auto driver = std::filesystem::path(MARIVOLT_TEST_HELPER_DIR) / "cloud_load";
    auto run = [&](std::vector<std::string> arguments) {
        platform::foundation::Process::Configuration configuration;
        configuration.executable = driver;
        configuration.arguments = std::move(arguments);
        configuration.standardOutput = platform::foundation::ProcessStream::pipe();
        auto process = platform::foundation::Process::start(configuration);
        auto [output, ignored] = process.communicate();
        auto ended = process.waitFor(std::chrono::seconds(30));
        EXPECT_TRUE(ended && ended->succeeded()) << output;
        return output;
    };
    run({"seed", "--server", url, "--folder", folder.string(), "--records", "500"});
    auto started = std::chrono::steady_clock::now();
    auto output = run({"run", "--server", url, "--folder", folder.string(), "--processes", "2",
                       "--connections", "16", "--seconds", std::to_string(seconds), "--records", "500"});
    auto elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_LT(elapsed, seconds + 15) << output;
    std::istringstream words(output);
    std::string word;
    long requests = -1, ok = -1, retry = -1, bad = -1, hung = -1;
    while (words >> word) {
        long* slot = word == "requests" ? &requests
                     : word == "ok"     ? &ok
                     : word == "retry"  ? &retry
                     : word == "bad"    ? &bad
                     : word == "hung"   ? &hung
                                        : nullptr;
        if (slot && *slot < 0)
            words >> *slot;
    }
    EXPECT_GT(requests, 0) << output;
    EXPECT_GT(ok, 0) << output;
    EXPECT_EQ(ok + retry, requests) << output;
    EXPECT_EQ(bad, 0) << output;
    EXPECT_EQ(hung, 0) << output;
}

} // namespace cloudtest
