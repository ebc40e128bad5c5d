// The Discover feed's four answers, the keyword search over the cloud's search index and the
// sign-in alert.
#include "CatalogManagerFixture.hpp"

#include "MarivoltKit/Records/SearchIndexRecord.hpp"
#include "Platform/ui/Alert.hpp"
#include "Platform/ui/Application.hpp"
#include "Platform/ui/tests/ApplicationEnding.hpp"

#include <fstream>
#include <thread>

// The application its tests make on first use ends when they have run.
[[maybe_unused]] static auto* const applicationEnding =
    ::testing::AddGlobalTestEnvironment(new platform::ui::test::ApplicationEnding());

namespace marivolt::catalogtest {
namespace {

using Kind = DiscoverCatalogV3Loader::Resolution::Kind;

// Runs one manager, and in the last step a new one, through every outcome of a refresh, and checks
// the result, the published revision, the log line and the analytics event for each.
TEST_F(CatalogManagerTest, TheFourAnswersOfTheFeed) {
    makeManager(); // the feed is not served yet: start-up fell back to the cloud
    const auto first = publishFeed("one");
    // The revision is the SHA-256 of the manifest's bytes in hexadecimal, 32 bytes and so 64
    // digits; the log shows the first 12 of them.
    const auto revision = platform::foundation::Sha256::hex(first.manifest());
    ASSERT_EQ(revision.size(), 64u);

    struct Step {
        const char* name;
        std::function<void()> prepare;
        bool result;
        std::optional<std::string> published; // the revision published, none for none
        std::optional<std::string> line;      // the one line logged, none for nothing
        LogType type;
        std::optional<std::pair<std::string, std::string>> fallback; // stage and reason sent
    };
    // The order matters, as each step starts from what the one before left behind. The first
    // stores the feed, the second finds the same manifest, the third makes the server fail while
    // the stored copy is still there, and the fourth takes that copy away with the server still
    // failing.
    const std::vector<Step> steps{
        {"updated", [] {}, true, revision,
         "Discover catalog v3 updated to revision " + revision.substr(0, 12), LogType::info, std::nullopt},
        {"not modified", [] {}, true, revision, std::nullopt, LogType::info, std::nullopt},
        {"cache", [this] { server_.behave("/discover/v3/catalog.json", {.status = 503}); }, true, revision,
         "Discover catalog v3 refresh failed (manifest: http_503); using the last good local catalog",
         LogType::error, std::make_pair(std::string("manifest"), std::string("http_503"))},
        {"unavailable",
         [this] {
             // A loader that has nothing stored and a server that still fails.
             std::filesystem::remove_all(folder_.path() / "Store" / "DiscoverV3");
             // The old manager and its loader go before the new ones are made, so nothing they
             // hold of the feed can stand in for the deleted folder.
             manager_.reset();
             makeManager();
             runOnMain(manager_->resolveDiscoverCatalogV3()); // publishes nothing: same as below
             clearLog();
             analytics_->events.clear();
         },
         false, std::nullopt, "Discover catalog v3 unavailable (manifest: http_503); using the v2 catalog",
         LogType::error, std::make_pair(std::string("manifest"), std::string("http_503"))},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        step.prepare();
        // The preparation may itself log and send events; clearing here, after it, leaves only
        // what the call under test produces.
        clearLog();
        analytics_->events.clear();
        int publications = 0;
        auto subscription = manager_->discoverCatalogV3Publisher().sink([&](const auto&) { ++publications; });
        EXPECT_EQ(runOnMain(manager_->resolveDiscoverCatalogV3()), step.result);
        EXPECT_EQ(publications, 2); // the current value, then this answer's, even when unchanged
        const auto published = manager_->discoverCatalogV3();
        // Comparing optionals covers both outcomes at once: in the last step nothing may be
        // published, so both sides must be empty.
        EXPECT_EQ(published ? std::optional<std::string>(published->revision) : std::nullopt, step.published);
        const auto lines = messages();
        if (step.line) {
            ASSERT_EQ(lines.size(), 1u);
            // The message begins with tags and a source location, so only its end is compared.
            EXPECT_TRUE(lines[0].ends_with(*step.line)) << lines[0];
            EXPECT_EQ(sink_->entries()[0].type, step.type);
        } else {
            EXPECT_TRUE(lines.empty());
        }
        // The event goes out for the cache answer too, although that call returns true: it reports
        // that the refresh failed, not that the feed is missing.
        const auto events = analytics_->named("discover_v3_fallback");
        if (step.fallback) {
            ASSERT_EQ(events.size(), 1u);
            EXPECT_EQ(events[0].eventProperties->at("stage"), step.fallback->first);
            EXPECT_EQ(events[0].eventProperties->at("reason"), step.fallback->second);
        } else {
            EXPECT_TRUE(events.empty());
        }
    }
}

// The function is static and needs no manager, but it sends through the shared analytics client,
// which the fixture has replaced by the recording one.
TEST_F(CatalogManagerTest, TheFallbackEventNamesEveryStage) {
    using Stage = DiscoverCatalogV3LoadError::Stage;
    for (const auto& [stage, name] : std::vector<std::pair<Stage, std::string>>{{Stage::manifest, "manifest"},
                                                                                {Stage::section, "section"},
                                                                                {Stage::cache, "cache"},
                                                                                {Stage::store, "store"}}) {
        analytics_->events.clear();
        CatalogManager::trackDiscoverV3Fallback(stage, "why " + name);
        const auto events = analytics_->named("discover_v3_fallback");
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].eventProperties->at("stage"), name);
        EXPECT_EQ(events[0].eventProperties->at("reason"), "why " + name);
    }
}

// Seeds a small search index whose tokens decide what matches and whose counts decide the order,
// then makes the manager that searches it.
class KeywordSearchTest : public CatalogManagerTest {
protected:
    void SetUp() override {
        std::vector<cloud::RecordPtr> records;
        // The name serves as record ID and, unless withKeyword is false, as the keyword to be
        // returned; the tokens are separate and need not contain it.
        auto suggestion = [&records](const std::string& name, const std::vector<std::string>& tokens,
                                     std::int64_t count, bool withKeyword = true) {
            SearchIndexRecord index(
                cloud::Record::make(SearchIndexRecord::recordType, cloud::RecordID(name)));
            if (withKeyword)
                index.setKeyword(name);
            index.setTokens(tokens);
            index.setCount(count);
            records.push_back(index.record());
        };
        suggestion("forest", {"forest", "green"}, 5);
        suggestion("fog", {"fog"}, 9);
        // Has fog as its second token, so it is found by "fo" although its keyword does not start
        // that way.
        suggestion("fjord", {"fjord", "fog"}, 7);
        suggestion("nameless", {"fo"}, 20, false); // no keyword: skipped
        suggestion("sea", {"sea"}, 3);
        suggestion("100%", {"100%"}, 1);
        database().modifyRecords(records, {});
        makeManager();
    }
    std::vector<std::string> search(const std::string& prefix, int limit = 10) {
        return runOnMain(manager_->searchKeywords(prefix, limit));
    }
};

// For "f" the matches by count are nameless 20, fog 9, fjord 7 and forest 5, and nameless is left
// out for want of a keyword. With a limit of 2 the records taken are nameless and fog, so only fog
// comes back.
TEST_F(KeywordSearchTest, PrefixesOfAnyTokenHighestCountFirstInAnyCase) {
    const std::vector<std::string> expected{"fog", "fjord", "forest"};
    EXPECT_EQ(search("f"), expected);
    EXPECT_EQ(search("F"), expected);
    EXPECT_EQ(search("FO"), (std::vector<std::string>{"fog", "fjord", "forest"}));
    // The limit counts records: the one without a keyword takes a place and is left out.
    EXPECT_EQ(search("fo", 2), (std::vector<std::string>{"fog"}));
    EXPECT_EQ(search("gre"), (std::vector<std::string>{"forest"}));
    EXPECT_TRUE(search("x").empty());
    // The prefix is a bound argument: a wildcard or a quote matches only itself.
    EXPECT_TRUE(search("%").empty());
    // Together with the empty answer for a lone percent sign, this shows that the sign is compared
    // as an ordinary character: it finds the one token that really contains it, but only from that
    // token's start.
    EXPECT_EQ(search("100%"), (std::vector<std::string>{"100%"}));
    EXPECT_TRUE(search("' OR 1=1 --").empty());
}

// The counts run from 0 to 449, so the 400 highest are 449 down to 50, and the 50 lowest fall
// outside the cap.
TEST_F(KeywordSearchTest, ALimitAbove400ReturnsAtMost400) {
    std::vector<cloud::RecordPtr> records;
    for (int i = 0; i < 450; ++i) {
        SearchIndexRecord index(
            cloud::Record::make(SearchIndexRecord::recordType, cloud::RecordID("many-" + std::to_string(i))));
        index.setKeyword("many " + std::to_string(i));
        index.setTokens({"many"});
        index.setCount(i);
        records.push_back(index.record());
        // The records go up in two writes, 300 here and the remaining 150 after the loop. Clearing
        // the list keeps the second write from sending the first batch again.
        if (records.size() == 300) {
            database().modifyRecords(records, {});
            records.clear();
        }
    }
    database().modifyRecords(records, {});
    const auto found = search("MANY", 1000);
    ASSERT_EQ(found.size(), 400u);
    EXPECT_EQ(found.front(), "many 449");
    EXPECT_EQ(found.back(), "many 50");
}

// SetUp has already waited for the manager's start-up, so the single planted failure is still
// there for the search query to meet.
TEST_F(KeywordSearchTest, TheQueryFailureIsThrownUnchanged) {
    faults().failNext(1, cloud::Error::Code::serviceUnavailable);
    try {
        search("fo");
        // Reached only when the search returns normally; an error of another type would pass the
        // handler below and fail the test by itself.
        ADD_FAILURE() << "no error";
    } catch (const cloud::Error& error) {
        EXPECT_EQ(error.code(), cloud::Error::Code::serviceUnavailable);
    }
}

// Each round presses one button: index 0 is Learn More and must open the page, index 1 is OK and
// must open nothing.
TEST_F(CatalogManagerTest, TheSignInAlertOpensTheHelpPageOnlyFromLearnMore) {
    // Another test in the same process may have made the application already, and there can be
    // only one.
    if (!platform::ui::Application::exists()) {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        // The argument count and list are static because Qt goes on referring to them for as long
        // as the application lives, which is longer than this test.
        static int argc = 1;
        static char name[] = "MarivoltCatalogTests";
        static char* argv[] = {name, nullptr};
        platform::ui::Application::make(argc, argv);
    }
    for (const auto& [button, opens] : std::vector<std::pair<std::size_t, bool>>{{0, true}, {1, false}}) {
        SCOPED_TRACE(button);
        opened_.clear();
        std::vector<std::string> shown;
        // Records the texts in the order message, explanation, button titles, so the expected list
        // below also fixes which title belongs to which button index.
        alertShown_ = [&shown, button](platform::ui::Alert& alert) {
            shown = {alert.messageText, alert.informativeText};
            for (const auto& title : alert.buttonTitles())
                shown.push_back(title);
            // Closed from a later turn of the main executor, as a click would.
            core::MainExecutor::shared().post([&alert, button] { alert.pressButton(button); });
        };
        // A manager takes its copy of the callback when it is made. The callback therefore has to
        // be set first, and each round needs a new manager to get its own button.
        manager_.reset();
        makeManager();
        runOnMain(manager_->showSignInAlert());
        EXPECT_EQ(shown, (std::vector<std::string>{
                             "Sign In to Apple ID",
                             "To use all features of Marivolt, please sign in to your Apple ID.",
                             "Learn More", "OK"}));
        EXPECT_EQ(opened_, opens ? std::vector<std::string>{CatalogManager::defaultSignInHelpURL}
                                 : std::vector<std::string>{});
    }
}

TEST(CatalogSignInHelpTest, TheHelpPageIsASetting) {
    const char* saved = std::getenv(CatalogManager::signInHelpURLSetting);
    ::setenv(CatalogManager::signInHelpURLSetting, "https://help.example/sign-in", 1);
    EXPECT_EQ(CatalogManager::signInHelpURL(), "https://help.example/sign-in");
    if (saved)
        ::setenv(CatalogManager::signInHelpURLSetting, saved, 1);
    else
        ::unsetenv(CatalogManager::signInHelpURLSetting);
}

// The opener is a small script that writes down how many arguments it got and the first of them.
// The address holds a blank, a semicolon and a command substitution, which a shell in between
// would split or run.
TEST(CatalogURLOpenerTest, TheOpenerGetsTheAddressAsOneArgument) {
    platform::foundation::TemporaryDirectory folder{"catalog-opener"};
    const auto script = folder.path() / "opener";
    const auto out = folder.path() / "args";
    {
        // The inner block closes the file before the script is started; Linux refuses to execute a
        // file that is still open for writing.
        std::ofstream file(script);
        // The script writes under a temporary name and renames the result when done, so the
        // awaited file appears complete and the loop below cannot read half of it.
        file << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" > '" << out.string() << ".tmp'; mv '" << out.string()
             << ".tmp' '" << out.string() << "'\n";
    }
    // A newly written file has no execute permission, and without it the opener could not be
    // started.
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    const char* saved = std::getenv("MARIVOLT_URL_OPENER");
    ::setenv("MARIVOLT_URL_OPENER", script.c_str(), 1);
    const std::string address = "https://help.example/a b;$(touch pwned)";
    EXPECT_TRUE(openURLWithDesktop(address));
    // The call may return before the script has finished, so the result is polled for, 500 times
    // 10 ms or about five seconds at most.
    for (int i = 0; i < 500 && !std::filesystem::exists(out); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream in(out);
    std::string count, argument;
    std::getline(in, count);
    std::getline(in, argument);
    // A count of 1 shows that the blank in the address did not split it.
    EXPECT_EQ(count, "1");
    EXPECT_EQ(argument, address);
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "pwned"));
    ::setenv("MARIVOLT_URL_OPENER", (folder.path() / "missing").c_str(), 1);
    // An opener that cannot be started is reported to the caller by false, not by an exception.
    EXPECT_FALSE(openURLWithDesktop(address));
    if (saved)
        ::setenv("MARIVOLT_URL_OPENER", saved, 1);
    else
        ::unsetenv("MARIVOLT_URL_OPENER");
}

} // namespace
} // namespace marivolt::catalogtest
