#pragma once

// The crash tests' writer, cloud_writer, and the check of the store after each of its rounds.

#include "Platform/cloud/Container.hpp"
#include "Platform/foundation/Process.hpp"

#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>

namespace cloudtest {

inline platform::foundation::Process startWriter(const std::string& url,
                                                 const std::filesystem::path& folder) {
    platform::foundation::Process::Configuration configuration;
    configuration.executable = std::filesystem::path(MARIVOLT_TEST_HELPER_DIR) / "cloud_writer";
    configuration.arguments = {url, folder.string()};
    configuration.standardOutput = platform::foundation::ProcessStream::pipe();
    return platform::foundation::Process::start(configuration);
}

// Reads the writer's log until its first acknowledged write (at most `limit`), so that a round
// cuts the writer off only once it has written something, however loaded the machine is. Returns
// what was read; communicate() gives the rest.
inline std::string readUntilFirstAcknowledgement(platform::foundation::Process& writer,
                                                 std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!(text.starts_with("ack ") || text.find("\nack ") != std::string::npos)) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        pollfd ready{writer.outputFd(), POLLIN, 0};
        if (::poll(&ready, 1, static_cast<int>(left.count())) <= 0)
            break;
        char buffer[4096];
        const ssize_t n = ::read(writer.outputFd(), buffer, sizeof buffer);
        if (n <= 0)
            break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    return text;
}

// After a round of the writer (its log in `output`) was cut short: every acknowledged write is
// stored with its tag (or the next one, when a later write of it was sent), and every atomic
// batch is whole or absent (whole when acknowledged). `lastTags` carries the tags across rounds.
inline void checkWriterRound(const std::string& output, platform::cloud::Database& database,
                             std::map<std::string, std::string>& lastTags, int round) {
    using namespace platform::cloud;
    std::map<std::string, bool> inFlight; // a write sent after its last acknowledgement
    std::map<std::string, bool> batches;  // begun batches: acknowledged or not
    std::istringstream lines(output);
    std::string verb, name, tag;
    int acknowledged = 0;
    while (lines >> verb) {
        if (verb == "error") {
            lines >> tag;
            continue;
        }
        lines >> name;
        if (verb == "sent") {
            inFlight[name] = true;
        } else if (verb == "begin") {
            batches[name] = false;
        } else if (name.starts_with("batch")) {
            batches[name] = true;
            ++acknowledged;
        } else {
            lines >> tag;
            lastTags[name] = tag;
            inFlight[name] = false;
            ++acknowledged;
        }
    }
    EXPECT_GT(acknowledged, 0) << "round " << round << ": " << output;

    for (const auto& [record, acknowledgedTag] : lastTags) {
        auto stored = *database.record(RecordID(record))->recordChangeTag();
        auto next = std::to_string(std::stoll(acknowledgedTag) + 1);
        EXPECT_TRUE(stored == acknowledgedTag || (inFlight[record] && stored == next))
            << record << " stored " << stored << ", acknowledged " << acknowledgedTag;
        lastTags[record] = stored;
    }
    for (const auto& [batch, wasAcknowledged] : batches) {
        auto results =
            database.records({RecordID(batch + "-0"), RecordID(batch + "-1"), RecordID(batch + "-2")});
        int present = 0;
        for (const auto& [id, result] : results)
            present += result.record ? 1 : 0;
        EXPECT_TRUE(present == 0 || present == 3) << batch << " has " << present << " of 3";
        if (wasAcknowledged) {
            EXPECT_EQ(present, 3) << batch;
        }
    }
}

} // namespace cloudtest
