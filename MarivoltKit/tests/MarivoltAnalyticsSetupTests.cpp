/*
 * Checks when analytics may run, how its client is configured and when a change of the sharing
 * choice is reported. A factory set by the fixture hands out recording clients, so each configure
 * call leaves a client to inspect and events stay in memory. The client shares its configuration
 * object with the setup code, so a later opt-out is visible through both. Both analytics classes
 * hold state for the whole process, so the fixture resets them before and after each test. The
 * permission rules are a plain function of their arguments and are tested without the fixture.
 */
#include "MarivoltKit/Analytics/MarivoltAnalyticsSetup.hpp"
#include "PelwarnFoundation/Analytics/Analytics.hpp"
#include "Platform/foundation/PropertyList.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace marivolt {
namespace {

using platform::analytics::AnalyticsConfiguration;
using platform::analytics::TrackedEvent;
using platform::foundation::Json;
using Process = MarivoltAnalyticsSetup::Process;

// Every configure call names its key, so no test reads the user's own settings.
const MarivoltAnalyticsSetup::Environment kKeyed{
    {"MARIVOLT_ANALYTICS_API_KEY", "0123456789abcdef0123456789abcdef"}};

// Records each event with whether the client was opted out when it arrived.
class RecordingClient final : public platform::analytics::AnalyticsClient {
public:
    explicit RecordingClient(std::shared_ptr<AnalyticsConfiguration> c) : configuration(std::move(c)) {}
    void track(TrackedEvent event) override {
        // The opt-out flag is read on arrival, because it can change later. Reading it at the end
        // of a test would not show whether an event came before or after the switch.
        events.emplace_back(std::move(event), configuration->optOut());
    }
    void identify(Json) override {}
    void setUserId(std::optional<std::string>) override {}
    std::optional<std::string> userId() const override { return std::nullopt; }
    std::optional<std::string> deviceId() const override { return std::nullopt; }
    // Shared and not copied: the tests follow later opt-out changes through this pointer.
    std::shared_ptr<AnalyticsConfiguration> configuration;
    std::vector<std::pair<TrackedEvent, bool>> events;
};

// Gives each test a fresh analytics state, a temporary folder for made-up bundles and the list of
// clients created so far, oldest first.
class AnalyticsSetupTest : public ::testing::Test {
protected:
    void SetUp() override {
        pelwarn::Analytics::resetForTesting();
        MarivoltAnalyticsSetup::resetForTesting();
        // Installed after both resets, so neither can undo it. The function captures this fixture
        // and must not be called once the fixture is gone.
        pelwarn::Analytics::setClientFactory([this](std::shared_ptr<AnalyticsConfiguration> c) {
            clients.push_back(std::make_shared<RecordingClient>(std::move(c)));
            return clients.back();
        });
    }
    void TearDown() override {
        pelwarn::Analytics::resetForTesting();
        MarivoltAnalyticsSetup::resetForTesting();
    }
    // Creates a minimal bundle, with any missing parent folders, so one bundle can be placed
    // inside another. A version or build that is not given leaves its key out of Info.plist
    // altogether, which the test of unknown versions needs.
    std::filesystem::path makeBundle(const std::filesystem::path& relative,
                                     std::optional<std::string> version, std::optional<std::string> build) {
        auto path = folder.path() / relative;
        std::filesystem::create_directories(path / "Contents");
        platform::foundation::PropertyList::Dictionary info{
            {"CFBundleIdentifier", std::string("com.pelwarn.x")}};
        if (version)
            info["CFBundleShortVersionString"] = *version;
        if (build)
            info["CFBundleVersion"] = *build;
        auto bytes = platform::foundation::writePropertyList(platform::foundation::PropertyList(info),
                                                             platform::foundation::PropertyListFormat::XML);
        // The stream is a temporary that closes at the end of this statement, so the file is
        // complete before the path is returned.
        std::ofstream(path / "Contents" / "Info.plist", std::ios::binary) << bytes.toString();
        return path;
    }
    // The result of open is dereferenced unchecked, so the path must be one that makeBundle has
    // filled.
    pelwarn::Bundle bundleAt(const std::filesystem::path& path) { return *pelwarn::Bundle::open(path); }

    platform::foundation::TemporaryDirectory folder;
    std::vector<std::shared_ptr<RecordingClient>> clients;
};

TEST(AnalyticsPermission, RuleTable) {
    struct Case {
        Process process;
        bool requiresOptIn;
        MarivoltAnalyticsSetup::Environment environment;
        bool allowed;
    };
    // The renderer is refused whatever the other two inputs say. For the app and the helper the
    // variable matters only when opt-in is required, and then only the exact text 1 allows: true
    // is refused, and without the requirement even 0 does no harm.
    const Case cases[] = {
        {Process::renderer, false, {}, false},
        {Process::renderer, true, {{"MARIVOLT_ANALYTICS", "1"}}, false},
        {Process::app, false, {{"MARIVOLT_ANALYTICS", "0"}}, true},
        {Process::helper, false, {}, true},
        {Process::app, true, {{"MARIVOLT_ANALYTICS", "1"}}, true},
        {Process::app, true, {{"MARIVOLT_ANALYTICS", "true"}}, false},
        {Process::app, true, {{"MARIVOLT_ANALYTICS", "0"}}, false},
        {Process::app, true, {{"MARIVOLT_ANALYTICS", ""}}, false},
        {Process::helper, true, {}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MarivoltAnalyticsSetup::environmentAllows(c.process, c.requiresOptIn, c.environment),
                  c.allowed)
            << toString(c.process) << " " << c.requiresOptIn;
    }
}

TEST_F(AnalyticsSetupTest, ConfigureBuildsTheClientAndTagsEveryEvent) {
    auto app = makeBundle("Marivolt.app", "2.4.1", "812");
    // Set before configure, to show that adding the version and process tags keeps global
    // properties that are already there.
    pelwarn::Analytics::setGlobalProperty("kept", true);
    MarivoltAnalyticsSetup::configure(Process::helper, bundleAt(app), false, true, kKeyed);
    EXPECT_TRUE(MarivoltAnalyticsSetup::isEnabled());
    auto configuration = MarivoltAnalyticsSetup::clientConfiguration();
    ASSERT_EQ(clients.size(), 1u);
    EXPECT_EQ(clients[0]->configuration, configuration);
    EXPECT_EQ(configuration->apiKey, "0123456789abcdef0123456789abcdef");
    // The helper's queue size is 1, against 30 for the renderer further down, so the size depends
    // on the process.
    EXPECT_EQ(configuration->flushQueueSize, 1);
    EXPECT_EQ(configuration->flushIntervalMillis, 30000);
    EXPECT_EQ(configuration->flushMaxRetries, 5);
    EXPECT_EQ(configuration->serverZone, platform::analytics::ServerZone::EU);
    EXPECT_EQ(configuration->minTimeBetweenSessionsMillis, 300000);
    EXPECT_TRUE(configuration->autocapture.empty());
    EXPECT_EQ(configuration->maxQueuedEventCount, -1);
    EXPECT_FALSE(configuration->optOut());
    EXPECT_FALSE(configuration->serverUrl);

    pelwarn::Analytics::track("x");
    // The event was tracked with a name and nothing else, so every property found here was added
    // on the way to the client.
    auto properties = clients[0]->events.at(0).first.eventProperties;
    EXPECT_EQ(properties->at("process"), "helper");
    EXPECT_EQ(properties->at("marivolt_version"), "2.4.1");
    EXPECT_EQ(properties->at("marivolt_build"), "812");
    EXPECT_EQ(properties->at("kept"), true);

    // The renderer: a client exists, opted out from the start; app and renderer upload by 30.
    MarivoltAnalyticsSetup::configure(Process::renderer, bundleAt(app), false, true,
                                      {{"MARIVOLT_ANALYTICS_API_KEY", "NOT-A-KEY"}});
    EXPECT_FALSE(MarivoltAnalyticsSetup::isEnabled());
    // A second configure makes a new client and does not reuse the first. The variable
    // configuration still refers to the first one, so the checks go through clients[1].
    ASSERT_EQ(clients.size(), 2u);
    EXPECT_TRUE(clients[1]->configuration->optOut());
    EXPECT_EQ(clients[1]->configuration->flushQueueSize, 30);
    EXPECT_EQ(clients[1]->configuration->apiKey, ""); // a malformed setting is not used
}

TEST_F(AnalyticsSetupTest, VersionsComeFromTheEnclosingApplicationOfAnAgentInItsResources) {
    // The agent lies in Contents/Resources of Marivolt.app, so it reports that application's 3.0
    // and 900 and not its own 0.1 and 1. The one under Other has the same inner path, but no
    // application around it, and keeps 0.2 and 2. Missing keys give the word unknown for both
    // parts.
    auto app = makeBundle("Marivolt.app", "3.0", "900");
    auto agent = makeBundle("Marivolt.app/Contents/Resources/MarivoltWallpaper.app", "0.1", "1");
    auto elsewhere = makeBundle("Other/Contents/Resources/MarivoltWallpaper.app", "0.2", "2");
    auto bare = makeBundle("Bare.app", std::nullopt, std::nullopt);
    using Pair = std::pair<std::string, std::string>;
    EXPECT_EQ(MarivoltAnalyticsSetup::bundleVersions(bundleAt(agent)), (Pair{"3.0", "900"}));
    EXPECT_EQ(MarivoltAnalyticsSetup::bundleVersions(bundleAt(app)), (Pair{"3.0", "900"}));
    EXPECT_EQ(MarivoltAnalyticsSetup::bundleVersions(bundleAt(elsewhere)), (Pair{"0.2", "2"}));
    EXPECT_EQ(MarivoltAnalyticsSetup::bundleVersions(bundleAt(bare)), (Pair{"unknown", "unknown"}));
}

TEST_F(AnalyticsSetupTest, ChoiceChangesAreReportedOnlyWhileAnalyticsIsOn) {
    auto app = makeBundle("Marivolt.app", "1", "1");
    MarivoltAnalyticsSetup::setShareUsageData(true, true); // before configure: nothing allowed yet
    EXPECT_FALSE(MarivoltAnalyticsSetup::isEnabled());
    EXPECT_TRUE(clients.empty());

    MarivoltAnalyticsSetup::configure(Process::app, bundleAt(app), false, true, kKeyed);
    // The reference is to the client itself, not to the list's element, so it stays valid when a
    // later configure makes the list grow.
    auto& client = *clients.back();
    // The order inside the call differs by direction: turning off reports first and then opts out,
    // turning on opts in first and then reports. Any other order would have the change arrive at a
    // client that is opted out.
    MarivoltAnalyticsSetup::setShareUsageData(false, true);
    MarivoltAnalyticsSetup::setShareUsageData(true, true);
    // An assertion, since the next lines index both events and must not run if one is missing.
    ASSERT_EQ(client.events.size(), 2u);
    EXPECT_EQ(client.events[0].first.eventType, "setting_changed");
    EXPECT_EQ(client.events[0].first.eventProperties->at("value"), "false");
    EXPECT_FALSE(client.events[0].second); // sent before the opt-out
    EXPECT_EQ(client.events[1].first.eventProperties->at("value"), "true");
    EXPECT_FALSE(client.events[1].second); // sent after the opt-in
    EXPECT_EQ(client.events[1].first.eventProperties->at("setting"), "share_usage_data");

    // The agent passes trackChange false: the opt-out follows, nothing is reported.
    MarivoltAnalyticsSetup::setShareUsageData(false, false);
    EXPECT_TRUE(client.configuration->optOut());
    MarivoltAnalyticsSetup::setShareUsageData(true, false);
    EXPECT_FALSE(client.configuration->optOut());
    EXPECT_EQ(client.events.size(), 2u);

    // Where analytics is not allowed, no change is ever reported.
    MarivoltAnalyticsSetup::configure(Process::renderer, bundleAt(app), false, true, kKeyed);
    // Both directions are tried, because turning sharing on must not lift the opt-out of a process
    // that is not allowed analytics.
    MarivoltAnalyticsSetup::setShareUsageData(false, true);
    MarivoltAnalyticsSetup::setShareUsageData(true, true);
    EXPECT_TRUE(clients.back()->events.empty());
    EXPECT_TRUE(clients.back()->configuration->optOut());
}

} // namespace
} // namespace marivolt
