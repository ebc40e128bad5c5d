/*
 * Runs a real server and two real client processes against each other to check that simultaneous
 * creation of one profile ends in a single record. The test adds a user, logs in once to write a
 * token file, and hands that file to both clients. Pipes act as the starting gate: each client
 * reports ready and blocks on its input until the test releases it. The printed lines are then
 * compared, so the verdict rests only on what the clients say they ended with.
 */
#include "Platform/cloud/tests/ServerProcess.hpp"

#include "Platform/foundation/Process.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"

#include <algorithm>
#include <gtest/gtest.h>
#include <poll.h>
#include <sstream>

namespace fs = std::filesystem;
namespace foundation = platform::foundation;

namespace {

// Two processes signed in as one user of a record server, both creating that user's profile at
// the same moment: the server keeps one record, one process made it and the other adopted it.
class UserProfileRaceTests : public ::testing::Test {
protected:
    // Children inherit the current environment, but HOME and the XDG folders point into the
    // temporary folder, so a run neither reads nor changes the settings of the person running it.
    foundation::Process::Configuration configuration(const fs::path& executable,
                                                     std::vector<std::string> arguments) {
        foundation::Process::Configuration configuration;
        configuration.executable = executable;
        configuration.arguments = std::move(arguments);
        auto environment = foundation::Process::currentEnvironment();
        environment["HOME"] = (folder.path() / "home").string();
        environment["XDG_CONFIG_HOME"] = (folder.path() / "home/config").string();
        environment["XDG_DATA_HOME"] = (folder.path() / "home/data").string();
        configuration.environment = environment;
        return configuration;
    }
    foundation::Process::Result run(const fs::path& executable, std::vector<std::string> arguments) {
        return foundation::Process::run(configuration(executable, std::move(arguments)));
    }

    // Reads the child's output until it holds `word` on a line (at most ten seconds).
    static bool readUntil(foundation::Process& process, const std::string& word, std::string& output) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // Bytes that arrive after the word stay in `output`; the caller must append later output
        // to it rather than replace it.
        while (output.find(word + "\n") == std::string::npos) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd descriptor{process.outputFd(), POLLIN, 0};
            // The timeout is recomputed on each pass, so many small reads still share one
            // ten-second limit. A timeout and a poll error both end the wait.
            if (left.count() <= 0 || ::poll(&descriptor, 1, static_cast<int>(left.count())) <= 0)
                return false;
            char buffer[512];
            auto count = ::read(process.outputFd(), buffer, sizeof buffer);
            // Zero means the child closed its output, so the word can no longer come.
            if (count <= 0)
                return false;
            output.append(buffer, static_cast<std::size_t>(count));
        }
        return true;
    }

    foundation::TemporaryDirectory folder{"kit-profile-race"};
};

TEST_F(UserProfileRaceTests, TwoClientsOfOneUserEndWithOneProfile) {
    cloudtest::ServerProcess server(folder.path() / "server", "");
    auto added = run(cloudtest::ServerProcess::executable(),
                     {"--folder", (folder.path() / "server").string(), "user", "add", "Ada"});
    ASSERT_TRUE(added.termination.succeeded()) << added.error;
    std::istringstream words(added.output);
    std::string word, user, code;
    // The second word is the user and the fourth the code; `word` just swallows the first and
    // third. With fewer than four words `code` stays empty and the next check stops the test.
    words >> word >> user >> word >> code;
    ASSERT_FALSE(code.empty()) << added.output;
    auto tokenFile = folder.path() / "home/config/Marivolt/CloudToken.json";
    auto login = run(fs::path(MARIVOLT_BINARY_DIR) / "bin/marivolt-cloud",
                     {"--token-file", tokenFile.string(), "login", server.url(), code});
    ASSERT_TRUE(login.termination.succeeded()) << login.error;

    std::vector<foundation::Process> clients;
    std::vector<std::string> outputs(2);
    for (int index = 0; index < 2; ++index) {
        auto client = configuration(fs::path(MARIVOLT_TEST_HELPER_DIR) / "profile_client",
                                    {server.url(), tokenFile.string(),
                                     (folder.path() / ("client" + std::to_string(index))).string()});
        client.standardInput = foundation::ProcessStream::pipe();
        client.standardOutput = foundation::ProcessStream::pipe();
        clients.push_back(foundation::Process::start(client));
    }
    // Both clients must be ready before either gets its line, or the first could finish creating
    // before the second has started.
    for (int index = 0; index < 2; ++index)
        ASSERT_TRUE(readUntil(clients[index], "ready", outputs[index])) << outputs[index];
    for (auto& client : clients)
        ASSERT_TRUE(client.writeInput("go\n"));
    for (int index = 0; index < 2; ++index) {
        // Adds the rest of the output to what readUntil already took.
        outputs[index] += clients[index].communicate().first;
        auto ended = clients[index].waitFor(std::chrono::seconds(20));
        ASSERT_TRUE(ended && ended->succeeded()) << outputs[index];
    }

    auto lineOf = [](const std::string& output, const std::string& start) {
        std::istringstream lines(output);
        for (std::string line; std::getline(lines, line);) {
            // Matches only at the start of a line; no match gives an empty string.
            if (line.rfind(start, 0) == 0)
                return line;
        }
        return std::string();
    };
    const std::string profile = "profile-" + user;
    std::vector<std::string> records, lines;
    for (const auto& output : outputs) {
        records.push_back(lineOf(output, "record "));
        // A client should print one of the two kinds. If it printed both, the joined text would
        // equal none of the lines expected below.
        lines.push_back(lineOf(output, "✅ UserProfile") + lineOf(output, "ℹ️ UserProfile"));
    }
    // The line holds name and change tag, so equality means both clients ended with the same
    // version. Two missing lines would also be equal, which the next check catches.
    EXPECT_EQ(records[0], records[1]);
    EXPECT_EQ(records[0].rfind("record " + profile + " ", 0), 0u) << records[0];
    std::sort(lines.begin(), lines.end());
    const std::string created = "✅ UserProfile: created missing profile " + profile;
    // A count of 0 means nobody created the profile, 2 means both did.
    ASSERT_EQ(std::count(lines.begin(), lines.end(), created), 1) << outputs[0] << outputs[1];
    auto other = lines[0] == created ? lines[1] : lines[0];
    EXPECT_TRUE(other == "ℹ️ UserProfile: adopted profile created concurrently" ||
                other == "ℹ️ UserProfile: fetched profile created concurrently")
        << other;
}

} // namespace
