// The feedback manager against the development backend marivolt-productd on loopback, on the
// manual clock: the board loaded from it and restored from the cache, votes taken and taken back,
// and submissions filed under a topic, under the topic it was merged into, under none, and refused.

#include "FeedbackTestConfig.hpp"
#include "ProductdProcess.hpp"

#include "PelwarnFoundation/Logging/AppLogger.hpp"
#include "PelwarnProduct/Diagnostics/FeedbackCrashReports.hpp"
#include "PelwarnProduct/Feedback/FeedbackManager.hpp"
#include "PelwarnProduct/ProductAPI/APIError.hpp"
#include "Platform/foundation/Process.hpp"

#include "Platform/core/MainExecutor.hpp"
#include "Platform/core/TaskHandle.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

namespace pelwarn {
namespace {

using namespace std::chrono_literals;
using platform::foundation::Data;
using testing::ProductdProcess;

// Serves topics and items alike, as it needs nothing but an `id`. The order is kept, so comparing
// the result also checks the sorting.
std::vector<std::string> ids(const auto& records) {
    std::vector<std::string> out;
    for (const auto& r : records)
        out.push_back(r.id);
    return out;
}

// Runs a backend process of its own for each test, with its data under `folder`, and two topics
// whose ids are fixed as T and U. The managers are locals of the tests, so they are gone before
// `defaults` and `clock`, to which they hold plain pointers.
class FeedbackManagerBackendTest : public ::testing::Test {
protected:
    FeedbackManagerBackendTest()
        : server(folder.path()), defaults("feedback-backend-tests", folder.path() / "defaults.plist"),
          backend(std::make_shared<FeedbackBackend>(server.session(), server.feedbackURL())) {
        server.admin({"topic", "add", "marivolt", "Dark mode", "Follow the system", "feature", "T"});
        server.admin({"topic", "add", "marivolt", "Themes", "", "feature", "U"});
        clock.setDrainsMainExecutor(true);
    }
    // Two managers made in one test share the defaults, the clock and the backend, which is how a
    // restart is played. The device identifier is "device-1" for both, so votes cast under that
    // name count as the manager's own.
    std::unique_ptr<FeedbackManager> makeManager() {
        auto manager = std::make_unique<FeedbackManager>(FeedbackManager::Environment{
            &defaults, &clock, backend, [] { return std::optional<std::string>("device-1"); }});
        manager->configure(test::feedbackConfig());
        return manager;
    }
    // Runs the task on the main executor to its end: "ok" or the error's message.
    template <class T> std::string run(platform::core::Task<T> task) {
        auto handle = platform::core::spawn(platform::core::MainExecutor::shared(), std::move(task));
        EXPECT_TRUE(handle.wait(10s));
        // result() rethrows what the task threw. The prefix tells a refusal that the manager or
        // the backend put into words from another kind of failure, such as a reply that can't be
        // decoded.
        try {
            handle.result();
            return "ok";
        } catch (const APIError& e) {
            return "APIError: " + e.message();
        } catch (const std::exception& e) {
            return std::string("other: ") + e.what();
        }
    }
    template <class T> T result(platform::core::Task<T> task) {
        // For calls whose value matters. Unlike in run(), an exception passes through here and
        // fails the test.
        auto handle = platform::core::spawn(platform::core::MainExecutor::shared(), std::move(task));
        EXPECT_TRUE(handle.wait(10s));
        return handle.result();
    }

    // Declared first and so destroyed last: the server's data and the defaults file lie in it.
    platform::foundation::TemporaryDirectory folder{"feedback-backend"};
    ProductdProcess server;
    platform::foundation::UserDefaults defaults;
    platform::core::ManualClock clock;
    std::shared_ptr<FeedbackBackend> backend;
};

TEST_F(FeedbackManagerBackendTest, TheBoardLoadedFromTheBackendSurvivesARestart) {
    // The board is filled past the manager, by direct calls in the name of others, so whatever the
    // manager shows later must have come from its own fetch.
    auto other = std::make_shared<FeedbackBackend>(server.session(), server.feedbackURL());
    // Gives U one vote against none for T, which is why U is expected first although T was added
    // first.
    result(other->voteFeedbackTopic("U", "someone"));
    auto filed = result(other->createFeedback(
        CreateFeedbackRequest{"marivolt", "Filed", std::nullopt, std::nullopt, "someone", "T", std::nullopt,
                              std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {}));
    // Filed without a topic: the manager has to show it under a local topic named "pending-" plus
    // the item's id.
    auto loose = result(other->createFeedback(
        CreateFeedbackRequest{"marivolt", "Loose", std::nullopt, std::nullopt, "someone", std::nullopt,
                              std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {}));
    server.admin({"topic", "add", "marivolt", "Done", "", "", "R"});
    server.admin({"status", "R", "rejected"});
    // Cast under the manager's device identifier, so the fetch must bring it back in votedItemIds.
    // The vote on U was someone else's, and votedTopicIds stays empty.
    result(other->voteFeedbackItem(filed.item.id, "device-1"));

    auto manager = makeManager();
    EXPECT_EQ(run(manager->fetchTopics()), "ok");
    const auto state = manager->state();
    EXPECT_EQ(ids(state.topics), (std::vector<std::string>{"U", "T", "pending-" + loose.item.id}))
        << "most voted first, the rejected topic left out, the loose item's local topic last";
    EXPECT_EQ(ids(manager->items("T")), std::vector<std::string>{filed.item.id});
    EXPECT_EQ(state.votedItemIds, std::set<std::string>{filed.item.id}) << "the device is the user";
    EXPECT_TRUE(state.votedTopicIds.empty());

    // Saving waits until the state has been quiet for 200 ms. Without this step the defaults would
    // hold nothing when the manager goes away.
    clock.advance(200ms);
    ASSERT_TRUE(defaults.data(FeedbackManager::kStateKey));
    manager.reset();
    auto restarted = makeManager();
    // Compared before a second fetch, so the whole state must have come from the cache.
    EXPECT_EQ(restarted->state(), state);
}

TEST_F(FeedbackManagerBackendTest, VotesAreTakenAndTakenBackInEitherOrder) {
    auto manager = makeManager();
    auto item = result(backend->createFeedback(
        CreateFeedbackRequest{"marivolt", "Filed", std::nullopt, std::nullopt, "someone", "T", std::nullopt,
                              std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {}));
    ASSERT_EQ(run(manager->fetchTopics()), "ok");
    using Vote = std::pair<bool, std::int64_t>;

    // The screen's optimistic count first, then the backend's answer, which stands.
    manager->setTopicVoteCount("T", 5);
    // One call both votes and takes the vote back. T had no votes, so the backend answers 1, and
    // this replaces the 5 set above instead of adding to it.
    EXPECT_EQ(result(manager->voteTopic("T")), Vote(true, 1));
    EXPECT_EQ(manager->topics()[0].voteCount, 1);
    EXPECT_EQ(manager->votedTopicIds(), std::set<std::string>{"T"});
    // Taken back: the count falls and the id goes.
    EXPECT_EQ(result(manager->voteTopic("T")), Vote(false, 0));
    EXPECT_TRUE(manager->votedTopicIds().empty());

    // Item votes the other way round: the call first, then another user's vote, then ours back.
    EXPECT_EQ(result(manager->voteItem(item.item.id)), Vote(true, 1));
    result(backend->voteFeedbackItem(item.item.id, "someone"));
    // Our vote makes 1, the other user's 2, and ours taken back leaves 1. The manager takes this
    // number from the answer; counting down from its own last value of 1 would give 0.
    EXPECT_EQ(result(manager->voteItem(item.item.id)), Vote(false, 1));
    EXPECT_EQ(manager->items("T")[0].votes, 1);
    EXPECT_TRUE(manager->votedItemIds().empty());

    ASSERT_EQ(run(manager->fetchItems("T")), "ok");
    EXPECT_EQ(manager->items("T")[0].votes, 1);

    // An unknown topic fails and changes nothing.
    const auto before = manager->state();
    // Looked for inside the message, since what follows the status is up to the backend. The
    // comparison of the whole state below shows that a failed vote leaves no trace.
    EXPECT_NE(run(manager->voteTopic("gone")).find("Server error: 404"), std::string::npos);
    EXPECT_EQ(manager->state(), before);
}

TEST_F(FeedbackManagerBackendTest, SubmissionsAreFiledWhereTheBackendSays) {
    auto manager = makeManager();
    ASSERT_EQ(run(manager->fetchTopics()), "ok");

    // Under T, which the administrator merged into U: the answer's topic U holds the new item.
    server.admin({"merge", "T", "U"});
    const std::vector<FeedbackUploadAttachment> files = {
        {"log.txt", "text/plain", Data::fromString("lines")}};
    EXPECT_EQ(
        run(manager->createFeedback("Merged", "Body", std::nullopt, "T", FeedbackCategory::feature, files)),
        "ok");
    // The manager fetched the board before the merge and still filed under T. The answer decides:
    // nothing remains under T, and the item appears under U with U as its topic.
    EXPECT_TRUE(manager->items("T").empty());
    ASSERT_EQ(manager->items("U").size(), 1u);
    EXPECT_EQ(manager->items("U")[0].title, "Merged");
    EXPECT_EQ(manager->items("U")[0].topicId, "U");
    EXPECT_FALSE(std::filesystem::is_empty(server.dataFolder() / "attachments"));

    // Under no topic: a local topic of its own, first on the board.
    EXPECT_EQ(
        run(manager->createFeedback("Loose", "Body", std::nullopt, std::nullopt, FeedbackCategory::bug, {})),
        "ok");
    const auto topics = manager->topics();
    // T and U as they were fetched, T included although it has since been merged, and the new
    // local topic.
    ASSERT_EQ(topics.size(), 3u);
    // rfind() with position 0 can match at the very start only, so this is a "starts with" test.
    EXPECT_EQ(topics[0].id.rfind("pending-item-", 0), 0u);
    EXPECT_EQ(topics[0].title, "Loose");

    // Refused: U's list as before, the backend's reason passed on.
    const auto before = manager->state();
    EXPECT_EQ(
        run(manager->createFeedback(std::string(201, 'x'), "Body", std::nullopt, "U", std::nullopt, {})),
        "APIError: Title too long");
    EXPECT_EQ(manager->state(), before);
    EXPECT_EQ(run(manager->createFeedback("Lost", "Body", std::nullopt, "nowhere", std::nullopt, {})),
              "APIError: Topic not found");
    // Compared in parts, not as a whole state: items() gives an empty list both for an unknown
    // topic and for one whose list is empty, so this holds whether or not an entry for "nowhere"
    // stays behind.
    EXPECT_TRUE(manager->items("nowhere").empty());
    EXPECT_EQ(manager->topics(), before.topics);
    EXPECT_EQ(manager->items("U"), before.topicItems.at("U"));

    // A fresh load agrees with what the submissions left on the board.
    ASSERT_EQ(run(manager->fetchTopics()), "ok");
    EXPECT_EQ(ids(manager->items("U")), ids(before.topicItems.at("U")));
}

TEST_F(FeedbackManagerBackendTest, ABugReportReachesTheBackendWithItsFilesAndOneDiagnosticArchive) {
    // The log from a log tool of the test's, the wallpaper diagnostics from a provider, one crash
    // report of this application, packed by the real archiver.
    const auto previousTools = AppLogger::exportTools();
    const auto tool = folder.path() / "log-tool";
    // Prints the same two lines whatever its arguments are, so the log attachment doesn't depend
    // on the machine's real log.
    std::ofstream(tool) << "#!/bin/sh\nprintf 'first line\\nsecond line\\n'\n";
    ::chmod(tool.c_str(), 0700);
    AppLogger::setExportTools({tool.string(), "/usr/bin/tail"});
    ::setenv("MARIVOLT_DITTO", MARIVOLT_BINARY_DIR "/host-tools/ditto", 1);
    const auto reports = folder.path() / "DiagnosticReports";
    std::filesystem::create_directories(reports);
    // A report in two parts, a header line and a body. The bundleID in the header is the one the
    // FeedbackCrashReports below is built with, so the report counts as this application's.
    std::ofstream(reports / "Marivolt-2026-01-01-000000.ips")
        << R"({"bug_type":"309","bundleID":"com.pelwarn.Marivolt"})"
        << "\n"
        << R"({"captureTime":"2026-01-01 00:00:00.0000 +0000","exception":{},"threads":[{}],"usedImages":[]})";

    auto manager = makeManager();
    auto config = *manager->config();
    config.logPredicate = "subsystem == \"com.pelwarn.Marivolt\"";
    // The lambda captures nothing, so the coroutine doesn't depend on the lambda object still
    // being there when it resumes.
    config.automaticAttachmentProviders = {
        []() -> platform::core::Task<std::optional<FeedbackUploadAttachment>> {
            co_return FeedbackUploadAttachment{"wallpaper-diagnostics.zip", "application/zip",
                                               Data::fromString("PK")};
        }};
    manager->configure(config);
    const FeedbackCrashReports crashes{
        {reports}, {"com.pelwarn.Marivolt", std::nullopt}, {1e12, 3, 2000000, 6000000, 512}};
    auto attachments = result(manager->prepareAttachments(
        {{"notes.txt", "text/plain", Data::fromString("what happened")}}, crashes));
    AppLogger::setExportTools(previousTools);
    ::unsetenv("MARIVOLT_DITTO");
    ASSERT_EQ(attachments.size(), 2u);
    EXPECT_EQ(run(manager->createFeedback("Crash on wake", "Body", std::nullopt, std::nullopt,
                                          FeedbackCategory::bug, attachments)),
              "ok");

    // What the backend stored of the multipart request: the user's file and the archive.
    const auto stored = server.dataFolder() / "attachments";
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(stored))
        if (entry.is_regular_file())
            files.push_back(entry.path());
    // Directory iteration has no fixed order, hence the sorting. By name alone the archive would
    // come before notes.txt, so the expected order rests on what the backend puts ahead of the
    // names; ends_with() leaves that part open.
    std::sort(files.begin(), files.end());
    ASSERT_EQ(files.size(), 2u);
    EXPECT_TRUE(files[0].filename().string().ends_with("notes.txt")) << files[0];
    EXPECT_TRUE(files[1].filename().string().ends_with("feedback-diagnostics.zip")) << files[1];
    platform::foundation::Process::Configuration list;
    list.executable = "/usr/bin/python3";
    list.arguments = {"-c",
                      "import sys, zipfile\n"
                      "for n in zipfile.ZipFile(sys.argv[1]).namelist(): print(n)\n",
                      files[1].string()};
    const auto names = platform::foundation::Process::run(list).output;
    // The numbers show the order of packing: log, providers, crash reports. As an archive over its
    // budget loses files from the end, crash reports would go first. The log's and the crash
    // report's names are checked by their beginnings, the provider's up to the end of its line.
    EXPECT_NE(names.find("feedback-diagnostics/01-logs-"), std::string::npos) << names;
    EXPECT_NE(names.find("feedback-diagnostics/02-wallpaper-diagnostics.zip\n"), std::string::npos) << names;
    EXPECT_NE(names.find("feedback-diagnostics/03-crash-"), std::string::npos) << names;
}

} // namespace
} // namespace pelwarn
