/*
 * Runs the profile manager in helper processes against a record server process and checks that
 * simultaneous writers both land and that logged changes survive a kill. The fixture starts the
 * server, adds one user and logs in once; the helpers all get that same token file, so they act as
 * one user. They report on standard output as lines of a keyword and a value, which readUntil,
 * lines and valueOf take apart. The kill test keeps one outbox file through its rounds, and each
 * round replays it before the next one starts.
 */
#include "Platform/cloud/tests/ServerProcess.hpp"

#include "Platform/foundation/Process.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"

#include <algorithm>
#include <cstdlib>
#include <gtest/gtest.h>
#include <map>
#include <poll.h>
#include <random>
#include <set>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;
namespace foundation = platform::foundation;

namespace {

// Clients of one user of a record server, changing the profile through the profile manager
// (tests/helpers/profile_writer).
class ProfileSyncServerTests : public ::testing::Test {
protected:
    // The order matters: the user is added to the folder the server runs on, and the login needs
    // both the server's URL and the code printed for that user. A failed assertion here makes
    // googletest skip the test body.
    void SetUp() override {
        server = std::make_unique<cloudtest::ServerProcess>(folder.path() / "server", "");
        auto added = run(cloudtest::ServerProcess::executable(),
                         {"--folder", (folder.path() / "server").string(), "user", "add", "Ada"});
        ASSERT_TRUE(added.termination.succeeded()) << added.error;
        // The output is read as four words, of which the second is the user and the fourth the
        // login code. With fewer words the code stays empty and the assertion below shows what was
        // printed.
        std::istringstream words(added.output);
        std::string word, code;
        words >> word >> user >> word >> code;
        ASSERT_FALSE(code.empty()) << added.output;
        auto login = run(fs::path(MARIVOLT_BINARY_DIR) / "bin/marivolt-cloud",
                         {"--token-file", tokenFile().string(), "login", server->url(), code});
        ASSERT_TRUE(login.termination.succeeded()) << login.error;
    }

    // Lies under the XDG_CONFIG_HOME that configuration() sets, so the login and the helpers work
    // on the same file.
    fs::path tokenFile() const { return folder.path() / "home/config/Marivolt/CloudToken.json"; }

    foundation::Process::Configuration configuration(const fs::path& executable,
                                                     std::vector<std::string> arguments) {
        foundation::Process::Configuration configuration;
        configuration.executable = executable;
        configuration.arguments = std::move(arguments);
        // The child inherits the current environment with only the home and XDG folders
        // redirected, so programs that follow these variables stay inside the temporary folder.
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
    // Puts the server, the token file and the client's own folder before the mode and its
    // arguments. The same client name gives the same folder again, which lets a replay run
    // continue as the "device" that was killed.
    foundation::Process::Configuration writer(const std::string& client, std::vector<std::string> rest) {
        std::vector<std::string> arguments = {server->url(), tokenFile().string(),
                                              (folder.path() / client).string()};
        arguments.insert(arguments.end(), rest.begin(), rest.end());
        auto configuration =
            this->configuration(fs::path(MARIVOLT_TEST_HELPER_DIR) / "profile_writer", arguments);
        configuration.standardOutput = foundation::ProcessStream::pipe();
        return configuration;
    }

    // Reads the child's output until it holds `word` on a line (at most ten seconds).
    static bool readUntil(foundation::Process& process, const std::string& word, std::string& output) {
        // One deadline covers the whole wait, so a child that prints a little at a time cannot
        // extend it.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // The search covers all output gathered so far, so a word split over two reads is still
        // found. Whatever was read past the word stays in the output for the caller.
        while (output.find(word + "\n") == std::string::npos) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd descriptor{process.outputFd(), POLLIN, 0};
            if (left.count() <= 0 || ::poll(&descriptor, 1, static_cast<int>(left.count())) <= 0)
                return false;
            char buffer[512];
            auto count = ::read(process.outputFd(), buffer, sizeof buffer);
            // Zero means the child closed its output without printing the word.
            if (count <= 0)
                return false;
            output.append(buffer, static_cast<std::size_t>(count));
        }
        return true;
    }

    // Splits output into complete lines: "next favorite w1\nlogg" gives only "next favorite w1",
    // and empty output gives no lines.
    static std::vector<std::string> lines(const std::string& output) {
        std::vector<std::string> result;
        std::istringstream stream(output);
        for (std::string line; std::getline(stream, line);)
            result.push_back(line);
        // A line cut off by the kill does not count.
        if (!output.empty() && output.back() != '\n' && !result.empty())
            result.pop_back();
        return result;
    }

    // The first matching line wins: "library w0,w1" gives "w0,w1" and a bare "library" gives an
    // empty value. A missing key gives a marker text that fails the comparison and names the key.
    static std::string valueOf(const std::vector<std::string>& lines, const std::string& key) {
        for (const auto& line : lines) {
            if (line.rfind(key + " ", 0) == 0)
                return line.substr(key.size() + 1);
            if (line == key)
                return "";
        }
        return "<missing " + key + ">";
    }

    // Declared before the server and so destroyed after it: the folder outlives the object that
    // works in it.
    foundation::TemporaryDirectory folder{"kit-profile-sync"};
    std::unique_ptr<cloudtest::ServerProcess> server;
    std::string user;
};

TEST_F(ProfileSyncServerTests, TwoClientsWritingAtOnceBothLand) {
    // Both load the same record first, so the second save conflicts with the first.
    std::vector<foundation::Process> clients;
    std::vector<std::string> outputs(2);
    for (int index = 0; index < 2; ++index) {
        auto client = writer("client" + std::to_string(index), {"race", "w" + std::to_string(index)});
        client.standardInput = foundation::ProcessStream::pipe();
        clients.push_back(foundation::Process::start(client));
        ASSERT_TRUE(readUntil(clients[index], "ready", outputs[index])) << outputs[index];
    }
    // Neither client may go before both are ready, or the second could load a record that already
    // holds the first one's change and no conflict would arise.
    for (auto& client : clients)
        ASSERT_TRUE(client.writeInput("go\n"));
    for (int index = 0; index < 2; ++index) {
        // Appended, because readUntil has already taken the first part out of the pipe.
        outputs[index] += clients[index].communicate().first;
        auto ended = clients[index].waitFor(std::chrono::seconds(20));
        ASSERT_TRUE(ended && ended->succeeded()) << outputs[index];
        EXPECT_NE(outputs[index].find("done true\n"), std::string::npos) << outputs[index];
    }
    const std::string conflict = "ℹ️ UserProfile: reapplied mutation after conflict\n";
    int conflicts = 0;
    for (const auto& output : outputs) {
        for (auto at = output.find(conflict); at != std::string::npos; at = output.find(conflict, at + 1))
            ++conflicts;
    }
    // The first save fits the version both clients loaded; the second is refused once and then
    // goes on top of the first.
    EXPECT_EQ(conflicts, 1) << outputs[0] << outputs[1];

    // A third client with its own folder and outbox reads the result, so it cannot come from a
    // writer's local state.
    auto check =
        foundation::Process::start(writer("check", {"replay", (folder.path() / "check.plist").string()}));
    auto [out, err] = check.communicate();
    auto ended = check.waitFor(std::chrono::seconds(20));
    ASSERT_TRUE(ended && ended->succeeded()) << out << err;
    auto library = valueOf(lines(out), "library");
    EXPECT_TRUE(library == "w0,w1" || library == "w1,w0") << out;
}

// What the profile should hold after the replay: per key the last logged value, and the key of
// a change announced but not logged before the kill, which may have landed or not.
struct Expected {
    // True after a logged addition, false after a logged removal. An id without an entry is
    // expected to be absent.
    std::map<std::string, bool> favorites;
    std::map<std::string, bool> library;
    std::string interests;
};

std::set<std::string> split(const std::string& text) {
    std::set<std::string> items;
    std::istringstream stream(text);
    for (std::string item; std::getline(stream, item, ',');)
        items.insert(item);
    return items;
}

TEST_F(ProfileSyncServerTests, ChangesSurviveAKillAtAnyMoment) {
    // The kill delays and the churn seeds all derive from this one number, which the trace prints
    // with a failure.
    const unsigned base = std::random_device()();
    SCOPED_TRACE("seed " + std::to_string(base));
    std::mt19937 random(base);
    const fs::path outbox = folder.path() / "outbox.plist";
    Expected expected;
    int loggedTotal = 0;
    int replayedTotal = 0;
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        auto churn = foundation::Process::start(
            writer("device", {"churn", outbox.string(), std::to_string(base + unsigned(round))}));
        std::string output;
        ASSERT_TRUE(readUntil(churn, "ready", output)) << output;
        // Between 0 and 149 ms, so the kill can hit any stage of a change.
        std::this_thread::sleep_for(std::chrono::milliseconds(random() % 150));
        ASSERT_TRUE(churn.kill());
        output += churn.communicate().first;
        churn.waitFor(std::chrono::seconds(5));
        ASSERT_EQ(output.find("error "), std::string::npos) << output;

        std::string unsure; // the change announced but not logged
        for (const auto& line : lines(output)) {
            // "next favorite w3" makes "favorite w3" unsure; "logged favorite w3 1" then clears it
            // and records true. At most one change is left unsure at the end, the one the kill
            // interrupted.
            if (line.rfind("next ", 0) == 0) {
                unsure = line.substr(5);
                continue;
            }
            if (line.rfind("logged ", 0) != 0)
                continue;
            ++loggedTotal;
            unsure.clear();
            std::istringstream words(line.substr(7));
            std::string kind, id, state;
            words >> kind >> id >> state;
            if (kind == "favorite")
                expected.favorites[id] = state == "1";
            else if (kind == "library")
                expected.library[id] = state == "1";
            else
                expected.interests = id;
        }

        // Same client folder and same outbox as the killed process, so this run finds what that
        // one left behind.
        auto replay = foundation::Process::start(writer("device", {"replay", outbox.string()}));
        auto [out, err] = replay.communicate();
        auto ended = replay.waitFor(std::chrono::seconds(20));
        ASSERT_TRUE(ended && ended->succeeded()) << out << err;
        const auto result = lines(out);
        EXPECT_EQ(valueOf(result, "pending"), "0") << out;
        // A missing line counts as zero, since atoi returns 0 for text that is not a number.
        replayedTotal += std::atoi(valueOf(result, "replaying").c_str());

        std::istringstream unsureWords(unsure);
        std::string unsureKind, unsureID;
        unsureWords >> unsureKind >> unsureID;
        // Compares all four ids with the log. The unsure id is not judged; its actual state
        // becomes the expectation for later rounds.
        auto checkSet = [&](const char* kind, std::map<std::string, bool>& states, const std::string& field) {
            const auto held = split(valueOf(result, field));
            for (const std::string id : {"w1", "w2", "w3", "w4"}) {
                const bool holds = held.contains(id);
                if (unsureKind == kind && unsureID == id) {
                    states[id] = holds; // either outcome is right; go on from what landed
                    continue;
                }
                const auto known = states.find(id);
                EXPECT_EQ(holds, known != states.end() && known->second) << field << " " << id << "\n"
                                                                         << output;
            }
        };
        checkSet("favorite", expected.favorites, "favorites");
        checkSet("library", expected.library, "library");
        const std::string interests = valueOf(result, "interests");
        if (unsureKind == "interests")
            expected.interests = interests;
        else
            EXPECT_EQ(interests, expected.interests) << output;
    }
    // The kills came at different points: enough changes were made to mean something.
    EXPECT_GT(loggedTotal, 6);
    // At least one replay must have found changes left in the outbox, or no recovery was tested.
    EXPECT_GT(replayedTotal, 0);
}

} // namespace
