/*
 * Tests the analytics facade through a recording client, so that the events and identified
 * properties it hands over can be read back. The fixture resets the facade, installs a factory
 * that makes and keeps a new recording client for each set-up, and points the main bundle at a
 * folder written for the test. The helper setUp() then runs the facade's set-up and returns the
 * newest client. The facade and the main bundle path are process-wide, so both are reset after
 * each fixture test.
 */
#include "PelwarnFoundation/Analytics/Analytics.hpp"
#include "PelwarnFoundation/Bundle/Bundle.hpp"
#include "Platform/foundation/PropertyList.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <mutex>
#include <thread>

namespace pelwarn {
namespace {

using platform::analytics::TrackedEvent;
using platform::foundation::Json;

// Keeps what the facade hands to its client.
class RecordingClient final : public platform::analytics::AnalyticsClient {
public:
    // Keeps the pointer it was given, so a test can check that the facade passed on the same
    // object.
    explicit RecordingClient(std::shared_ptr<platform::analytics::AnalyticsConfiguration> c)
        : configuration(std::move(c)) {}
    void track(TrackedEvent event) override {
        std::lock_guard lock(mutex);
        events.push_back(std::move(event));
    }
    void identify(Json properties) override {
        std::lock_guard lock(mutex);
        identified.push_back(std::move(properties));
    }
    void setUserId(std::optional<std::string> id) override { user = std::move(id); }
    std::optional<std::string> userId() const override { return user; }
    std::optional<std::string> deviceId() const override { return "device-1"; }

    std::shared_ptr<platform::analytics::AnalyticsConfiguration> configuration;
    // Guards events and identified while they grow; the tests read them without it, after the
    // calls have returned.
    std::mutex mutex;
    std::vector<TrackedEvent> events;
    std::vector<Json> identified;
    std::optional<std::string> user;
};

// The same keys and values, whatever the order.
nlohmann::json unordered(const std::optional<Json>& json) {
    // Parsing the dumped text into nlohmann::json sorts the keys of each object. An absent value
    // becomes null, which is not equal to an empty object.
    return json ? nlohmann::json::parse(json->dump()) : nlohmann::json();
}

class AnalyticsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Must come before the factory is set, because the reset restores the local factory and
        // would undo the recording one.
        Analytics::resetForTesting();
        // The factory captures this fixture, so it must not outlive it; the reset in TearDown
        // drops it.
        Analytics::setClientFactory([this](std::shared_ptr<platform::analytics::AnalyticsConfiguration> c) {
            auto client = std::make_shared<RecordingClient>(std::move(c));
            clients.push_back(client);
            return client;
        });
        makeBundle("com.pelwarn.tests");
    }
    void TearDown() override {
        Analytics::resetForTesting();
        Bundle::setMainBundlePathForTesting(std::nullopt);
    }
    void makeBundle(std::optional<std::string> identifier) {
        // The counter gives each bundle a path of its own (T0.app, then T1.app), so a test can
        // change the main bundle without overwriting an earlier property list.
        auto app = folder.path() / (std::string("T").append(std::to_string(bundles++)) + ".app");
        std::filesystem::create_directories(app / "Contents");
        platform::foundation::PropertyList::Dictionary info;
        // Without an identifier the key is left out, while "" writes an empty one; the facade
        // treats the two differently.
        if (identifier) {
            info["CFBundleIdentifier"] = *identifier;
        }
        auto bytes = platform::foundation::writePropertyList(platform::foundation::PropertyList(info),
                                                             platform::foundation::PropertyListFormat::XML);
        // The temporary stream is destroyed at the end of this statement, so the file is written
        // and closed before the bundle path points to it.
        std::ofstream(app / "Contents" / "Info.plist", std::ios::binary) << bytes.toString();
        Bundle::setMainBundlePathForTesting(app);
    }
    // Not the fixture hook SetUp, which differs only in its capital letter. The reference stays
    // valid after further set-ups, because the vector keeps every client alive and moves only
    // pointers as it grows.
    RecordingClient& setUp() {
        Analytics::setup(std::make_shared<platform::analytics::AnalyticsConfiguration>("key"));
        return *clients.back();
    }

    platform::foundation::TemporaryDirectory folder;
    int bundles = 0;
    std::vector<std::shared_ptr<RecordingClient>> clients;
};

TEST_F(AnalyticsTest, TrackingBeforeSetUpSendsNothingAndIdentifiersAreAbsent) {
    Analytics::track("app_launched");
    Analytics::trackPageView("library");
    Analytics::setUserProperties({{"plan", "free"}});
    // The identifier is dropped as well, not remembered for a later client, so userId() stays
    // absent.
    Analytics::setUserId("u");
    EXPECT_EQ(Analytics::userId(), std::nullopt);
    EXPECT_EQ(Analytics::deviceId(), std::nullopt);
    auto& client = setUp();
    EXPECT_TRUE(client.events.empty()); // nothing was kept back either
    EXPECT_EQ(Analytics::deviceId(), "device-1");
}

TEST_F(AnalyticsTest, GlobalPropertiesMergeWithCallValuesWinningAndStayUnchanged) {
    auto& client = setUp();
    Analytics::setGlobalProperty("process", "app");
    Analytics::setGlobalProperty("marivolt_build", 812);
    // The call's "x" wins over the global "app" for process, while the build number 812 comes from
    // the global map.
    Analytics::track("wallpaper_set", AnyDictionary{{"process", "x"}, {"id", "w1"}});
    Analytics::trackPageView("library");
    // An event without properties of its own still carries the global ones.
    Analytics::track(AnalyticsEvent::appLaunched);
    ASSERT_EQ(client.events.size(), 3u);
    EXPECT_EQ(client.events[0].eventType, "wallpaper_set");
    EXPECT_EQ(unordered(client.events[0].eventProperties),
              unordered(Json{{"process", "x"}, {"id", "w1"}, {"marivolt_build", 812}}));
    EXPECT_EQ(client.events[1].eventType, "page_viewed");
    EXPECT_EQ(unordered(client.events[1].eventProperties),
              unordered(Json{{"page", "library"}, {"process", "app"}, {"marivolt_build", 812}}));
    EXPECT_EQ(unordered(client.events[2].eventProperties),
              unordered(Json{{"process", "app"}, {"marivolt_build", 812}}));
    // The "x" from the first event must not have reached the global map.
    EXPECT_EQ(*Analytics::globalProperties().at("process").get<std::string>(), "app");

    // The global map has to be empty for the next check, since one global property would give
    // "bare" a map.
    Analytics::setGlobalProperties({});
    Analytics::track("bare", AnyDictionary{});
    Analytics::trackScreenView("onboarding");
    EXPECT_FALSE(client.events[3].eventProperties); // no map at all, not an empty one
    EXPECT_EQ(client.events[4].eventType, "screen_viewed");
    EXPECT_EQ(unordered(client.events[4].eventProperties), unordered(Json{{"screen", "onboarding"}}));
}

TEST_F(AnalyticsTest, GlobalPropertiesAreSafeToChangeWhileOtherThreadsTrack) {
    auto& client = setUp();
    std::thread writer([] {
        for (int i = 0; i < 2000; ++i) {
            // Each pass also changes which keys exist: pass 0 erases "even" and adds "odd", pass 1
            // does the reverse. Tracking therefore meets a map that gains and loses entries, not
            // just a changing number.
            Analytics::modifyGlobalProperties([i](AnyDictionary& p) {
                p["n"] = i;
                p.erase(i % 2 ? "odd" : "even");
                p[i % 2 ? "even" : "odd"] = true;
            });
        }
    });
    for (int i = 0; i < 2000; ++i) {
        Analytics::track("tick");
    }
    // Joined before the fixture goes away, and because destroying a thread that is still joinable
    // ends the process. The writer tracks nothing, so the count is the loop's 2000.
    writer.join();
    EXPECT_EQ(client.events.size(), 2000u);
}

TEST_F(AnalyticsTest, SetUpIdentifiesTheAppAndASecondSetUpReplacesTheClient) {
    auto configuration = std::make_shared<platform::analytics::AnalyticsConfiguration>("key");
    Analytics::setup(configuration);
    EXPECT_EQ(clients[0]->configuration, configuration); // the same object, not a copy
    EXPECT_EQ(clients[0]->identified, (std::vector<Json>{{{"app_id", "com.pelwarn.tests"}}}));

    // The bundle is changed before the set-up, which is when the identifier is read.
    makeBundle(std::nullopt);
    auto& second = setUp();
    EXPECT_EQ(second.identified, (std::vector<Json>{{{"app_id", "unknown"}}}));
    // An empty identifier is passed on as it is; only a missing one becomes "unknown".
    makeBundle("");
    EXPECT_EQ(setUp().identified, (std::vector<Json>{{{"app_id", ""}}}));

    // Three clients exist by now, and the event must reach the newest alone.
    Analytics::track("after");
    EXPECT_TRUE(clients[0]->events.empty());
    EXPECT_EQ(clients.back()->events.size(), 1u);
    Analytics::setUserProperties({{"plan", "pro"}});
    // The last entry is compared because the set-up has already identified app_id on this client.
    EXPECT_EQ(clients.back()->identified.back(), (Json{{"plan", "pro"}}));
}

TEST(AnalyticsEvents, NamesAndExactParsing) {
    EXPECT_EQ(analyticsEventFromString("route_changed"), AnalyticsEvent::routeChanged);
    EXPECT_EQ(analyticsEventFromString("APP_LAUNCHED"), std::nullopt);
    // The beginning of a valid name is not enough.
    EXPECT_EQ(analyticsEventFromString("app_"), std::nullopt);
    EXPECT_EQ(analyticsEventPropertyFromString("page"), AnalyticsEventProperty::page);
    EXPECT_EQ(analyticsEventPropertyFromString("Page"), std::nullopt);
    EXPECT_EQ(analyticsName(AnalyticsEvent::screenViewed), "screen_viewed");
    EXPECT_EQ(analyticsName(AnalyticsEventProperty::route), "route");
}

} // namespace
} // namespace pelwarn
