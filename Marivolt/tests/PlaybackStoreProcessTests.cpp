// The main application and the agent over one suite, each in its own process: the agent's store
// (a helper process) must see the application's saves, republish once per real change, stay quiet
// for a save that changes nothing, and merge back what a legacy-only writer changed.
#include "Marivolt/Model/PlaybackStore.hpp"
#include "ModelFixtures.hpp"
#include "StoreFixtures.hpp"

#include "Platform/foundation/Process.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <poll.h>
#include <unistd.h>

namespace marivolt::testing {
namespace {

using platform::foundation::Process;
using platform::foundation::ProcessStream;

// Lines of a child's standard output, each awaited for at most a few seconds of real time.
class LineReader {
public:
    explicit LineReader(int fd) : fd_(fd) {}

    std::string next(std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            if (auto end = buffer_.find('\n'); end != std::string::npos) {
                std::string line = buffer_.substr(0, end);
                buffer_.erase(0, end + 1);
                return line;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return "<timeout>";
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0)
                continue;
            char chunk[512];
            const ssize_t n = ::read(fd_, chunk, sizeof chunk);
            if (n <= 0)
                return "<closed>";
            buffer_.append(chunk, static_cast<std::size_t>(n));
        }
    }

private:
    int fd_;
    std::string buffer_;
};

class PlaybackStoreProcessTest : public SuiteTest {
protected:
    void SetUp() override {
        PlayerConfiguration initial;
        initial.mirrored = queueOf({"v0"});
        store.save(initial);

        Process::Configuration configuration;
        configuration.executable = MARIVOLT_TEST_HELPER_DIR "/playback_store_agent";
        configuration.arguments = {suite.file().string()};
        configuration.standardInput = ProcessStream::pipe();
        configuration.standardOutput = ProcessStream::pipe();
        agent.emplace(Process::start(configuration));
        lines.emplace(agent->outputFd());
        ASSERT_EQ(lines->next(), "ready");
    }

    void TearDown() override {
        if (agent) {
            agent->closeInput();
            EXPECT_TRUE(agent->waitFor(std::chrono::seconds(20))
                            .value_or(platform::foundation::ProcessTermination{
                                platform::foundation::ProcessTermination::Reason::UncaughtSignal, 9})
                            .succeeded());
        }
    }

    // Writes the probe key and returns every line the agent printed before it saw the probe.
    std::vector<std::string> linesUntilProbe(const std::string& value) {
        suite.set(PropertyList(value), "probe");
        std::vector<std::string> before;
        for (;;) {
            std::string line = lines->next();
            if (line == "probe " + value || line == "<timeout>" || line == "<closed>") {
                if (line != "probe " + value)
                    before.push_back(line);
                return before;
            }
            before.push_back(line);
        }
    }

    // The number of configurations the agent has decoded once it saw the probe, and the lines it
    // printed before.
    std::pair<std::uint64_t, std::vector<std::string>> agentDecodesAtProbe(const std::string& value) {
        suite.set(PropertyList(value), "probe");
        std::vector<std::string> before;
        for (;;) {
            std::string line = lines->next();
            if (line == "<timeout>" || line == "<closed>") {
                ADD_FAILURE() << line;
                return {0, before};
            }
            if (line.starts_with("probe " + value + " "))
                return {std::stoull(line.substr(("probe " + value + " ").size())), before};
            before.push_back(line);
        }
    }

    PlaybackStore store{suite};
    std::optional<Process> agent;
    std::optional<LineReader> lines;
};

TEST_F(PlaybackStoreProcessTest, AgentSeesSavesOnceMergesLegacyChangesAndIgnoresNoOpSaves) {
    PlayerConfiguration configuration = store.configuration();
    configuration.playbackState = PlaybackState::playing;
    configuration.mirrored = queueOf({"v1"});
    configuration.mirrored.items.push_back(shaderItem("s1"));
    configuration.mirrored.items.push_back(item("v2"));
    store.save(configuration);
    EXPECT_EQ(linesUntilProbe("1"), (std::vector<std::string>{"config v1,s1,v2"}))
        << "the agent republishes the application's save once";

    store.save(store.configuration());
    EXPECT_EQ(linesUntilProbe("2"), std::vector<std::string>{}) << "a save that changes nothing wakes nobody";

    // A build that knows only the legacy key drops v2 from the mirrored queue.
    PlayerConfiguration legacy = configuration.legacyProjection();
    legacy.mirrored.items = {item("v1")};
    const auto fingerprintBefore = suite.object("playerConfiguration2.legacyFingerprint");
    suite.set(platform::foundation::jsonToPropertyList(legacy.toJSON()), "playerConfiguration");
    EXPECT_EQ(linesUntilProbe("3"), (std::vector<std::string>{"config v1,s1"}))
        << "the agent merged the legacy change back: the scene item stays, v2 is gone";

    // The agent stored the merge: the fingerprint now matches the legacy value, so this process
    // reads the merged configuration without merging again.
    const auto fingerprint = suite.object("playerConfiguration2.legacyFingerprint");
    ASSERT_TRUE(fingerprint && fingerprint->string());
    EXPECT_NE(fingerprint, fingerprintBefore);
    EXPECT_EQ(*fingerprint->string(), PlaybackStore::fingerprint(suite.object("playerConfiguration")));
    written.clear();
    std::vector<std::string> ids;
    for (const auto& i : store.configuration().mirrored.items)
        ids.push_back(i.marivoltId);
    EXPECT_EQ(ids, (std::vector<std::string>{"v1", "s1"}));
    EXPECT_TRUE(written.empty());
}

// One change costs one decode of the configuration on each side: the application's save reads the
// previous configuration once (to copy a linked display's queue), and the agent's reload, set off
// by each key of the save in turn, decodes the new record once.
TEST_F(PlaybackStoreProcessTest, OneChangeIsDecodedOnceByTheSaveAndOnceByTheAgent) {
    PlayerConfiguration configuration;
    configuration.mode = DisplayMode::individual;
    configuration.individual[A] = queueOf({"v1", "v2"});
    configuration.individual[B] = queueOf({"v1", "v2"});
    configuration.surfaces.desktopSameAs[B] = A;
    store.save(configuration);
    ASSERT_EQ(agentDecodesAtProbe("count-0").second.size(), 1u);

    const auto [agentBefore, quiet] = agentDecodesAtProbe("count-1");
    EXPECT_TRUE(quiet.empty());
    configuration.individual[A] = queueOf({"v3"});
    configuration.individual[A].items.push_back(shaderItem("s1"));
    const std::uint64_t before = PlaybackStore::configurationDecodes();
    store.save(configuration);
    EXPECT_EQ(PlaybackStore::configurationDecodes() - before, 1u) << "the application's save";
    EXPECT_EQ(store.configuration().individual.at(B).items.size(), 2u) << "the linked display followed";

    const auto [agentAfter, delivered] = agentDecodesAtProbe("count-2");
    EXPECT_EQ(agentAfter - agentBefore, 1u) << "the agent's load of the change";
    EXPECT_EQ(delivered.size(), 1u) << "delivered once";

    // A save right after a load decodes nothing more: the stored record is known to read.
    configuration = store.configuration();
    configuration.individual[A].index = 1;
    configuration.surfaces.desktopSameAs.clear();
    const std::uint64_t beforePlain = PlaybackStore::configurationDecodes();
    store.save(configuration);
    EXPECT_EQ(PlaybackStore::configurationDecodes() - beforePlain, 0u);
}

} // namespace
} // namespace marivolt::testing
