// The application's analytics bookkeeping, on the manual clock, with a recording client behind
// the facade.
#include "Marivolt/Shell/AppAnalytics.hpp"
#include "MarivoltKit/Analytics/MarivoltAnalyticsSetup.hpp"
#include "PelwarnFoundation/Analytics/Analytics.hpp"
#include "PelwarnFoundation/Bundle/Bundle.hpp"
#include "Platform/core/Clock.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/foundation/NotificationCenter.hpp"
#include "Platform/foundation/Process.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"
#include "Platform/ui/Application.hpp"

#include <gtest/gtest.h>

#include <unicode/timezone.h>

#include <fstream>
#include <sstream>

#include <mutex>
#include <poll.h>
#include <unistd.h>

using namespace marivolt;
using platform::analytics::TrackedEvent;
using platform::foundation::Date;
using platform::foundation::Json;
using platform::foundation::PropertyList;
using platform::foundation::TemporaryDirectory;
using platform::foundation::UserDefaults;

namespace {

// Stands in for the real client and keeps what the facade hands over, so that tests can compare it
// with what they expect. The mutex covers the appends and the lookup by name.
class RecordingClient final : public platform::analytics::AnalyticsClient {
public:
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
    std::optional<std::string> deviceId() const override { return "device"; }

    // Returns copies in the order of arrival. A result taken earlier does not grow with later
    // events, so a test that triggers more tracking has to call this again, as
    // ImpressionsAreBatched does for its second batch.
    std::vector<TrackedEvent> named(const std::string& name) {
        std::lock_guard lock(mutex);
        std::vector<TrackedEvent> found;
        for (const auto& event : events) {
            if (event.eventType == name)
                found.push_back(event);
        }
        return found;
    }

    std::mutex mutex;
    std::vector<TrackedEvent> events;
    std::vector<Json> identified;
    std::optional<std::string> user;
};

// 2026-06-01 12:00:00 UTC.
constexpr double kStartUnix = 1780315200;

// The explicit cast is needed because a count of seconds held in a double does not convert
// implicitly to the clock's own duration when that counts whole ticks.
std::chrono::system_clock::time_point wallAt(double unixSeconds) {
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::duration<double>(unixSeconds)));
}

// Swaps ICU's process-wide default time zone for the length of a scope. Since the default is
// shared by the whole process, a zone left behind would change the day counts of later tests.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* id) : saved_(icu::TimeZone::createDefault()) {
        icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone(id));
    }
    ~ScopedTimeZone() { icu::TimeZone::adoptDefault(saved_); }

private:
    // Owned by this object from construction until the destructor gives it back to ICU.
    // adoptDefault takes ownership of its argument, so deleting the pointer here as well would
    // free it twice.
    icu::TimeZone* saved_;
};

class AppAnalyticsTest : public ::testing::Test {
protected:
    // The clock is set first, so the set-up already runs at the fixed start time. The client
    // factory is registered before setup() is called, so that the facade gets the recording
    // client.
    void SetUp() override {
        clock.setWallTime(wallAt(kStartUnix));
        // Hands out the fixture's own client, so the object the facade talks to is the one the
        // test inspects.
        pelwarn::Analytics::setClientFactory(
            [this](std::shared_ptr<platform::analytics::AnalyticsConfiguration>) { return client; });
        pelwarn::Analytics::setup(std::make_shared<platform::analytics::AnalyticsConfiguration>("key"));
        // What the set-up itself hands the client is not this bookkeeping's.
        client->events.clear();
        client->identified.clear();
        MarivoltAnalyticsSetup::setIsEnabled(true);
        makeBundle("2.4.0");
    }
    // Clears the state that would outlive the fixture: the observers, the bundle path, the facade
    // and the enabled switch. GoogleTest runs this before it destroys the fixture's members, so
    // the observers go while the defaults, the client and the clock still exist.
    void TearDown() override {
        resetAnalyticsObserversForTesting();
        pelwarn::Bundle::setMainBundlePathForTesting(std::nullopt);
        pelwarn::Analytics::resetForTesting();
        MarivoltAnalyticsSetup::resetForTesting();
    }

    // Writes a minimal application bundle and makes it the main one. Each version has a folder of
    // its own, so a second call leaves the earlier bundle alone and only redirects the path, which
    // is how a test plays an update from 2.4.0 to 2.5.0.
    void makeBundle(const std::string& version) {
        const auto bundle = folder.path() / ("Marivolt-" + version + ".app");
        std::filesystem::create_directories(bundle / "Contents");
        const PropertyList info(PropertyList::Dictionary{{"CFBundleIdentifier", "com.pelwarn.Marivolt"},
                                                         {"CFBundleShortVersionString", version}});
        const auto bytes =
            platform::foundation::writePropertyList(info, platform::foundation::PropertyListFormat::XML);
        // The stream is a temporary that closes at the end of this statement, so Info.plist is
        // complete on disk before the next line points the main bundle at it.
        std::ofstream(bundle / "Contents" / "Info.plist").write(bytes.view().data(), bytes.size());
        pelwarn::Bundle::setMainBundlePathForTesting(bundle);
    }

    // A property that was never set comes back as a null Json, which lets tests tell missing from
    // zero. A set one goes through clientValue first, so it can be compared with plain JSON
    // values.
    Json global(const std::string& key) {
        const auto properties = pelwarn::Analytics::globalProperties();
        auto it = properties.find(key);
        return it == properties.end() ? Json() : pelwarn::Analytics::clientValue(it->second);
    }
    void advance(double seconds) {
        clock.setWallTime(clock.wallNow() + std::chrono::duration_cast<std::chrono::system_clock::duration>(
                                                std::chrono::duration<double>(seconds)));
    }
    // The manual clock's time as a Date, so that dates stored by a test agree with the moves made
    // through advance().
    Date now() const {
        return Date::fromUnixTime(std::chrono::duration<double>(clock.wallNow().time_since_epoch()).count());
    }

    // The order of these members matters. The folder comes before the file path and the defaults
    // built from it, and the clock comes before the scoped override that refers to it. Destruction
    // runs in reverse, so the override ends while its clock is still alive.
    TemporaryDirectory folder;
    std::filesystem::path file = folder.path() / "com.pelwarn.Marivolt.plist";
    UserDefaults defaults{"com.pelwarn.Marivolt", file};
    std::shared_ptr<RecordingClient> client = std::make_shared<RecordingClient>();
    platform::core::ManualClock clock;
    platform::core::ScopedDefaultClock scopedClock{clock};
};

} // namespace

// The two sizes pin the full lists, so adding an event or a property means changing the number
// here too. The spot checks include names that a mechanical split at capitals would get wrong,
// such as iPhoneInterestAnswered, which must give iphone_interest_answered.
TEST(MarivoltEventTest, NamesAndKeys) {
    EXPECT_EQ(allMarivoltEvents().size(), 22u);
    EXPECT_EQ(allMarivoltEventProperties().size(), 33u);
    EXPECT_EQ(rawValue(MarivoltEvent::marivoltViewed), "marivolt_viewed");
    EXPECT_EQ(rawValue(MarivoltEvent::iPhoneInterestAnswered), "iphone_interest_answered");
    EXPECT_EQ(rawValue(MarivoltEvent::discoverV3Fallback), "discover_v3_fallback");
    EXPECT_EQ(rawValue(MarivoltEventProperty::wallpaperIDs), "wallpaper_ids");
    EXPECT_EQ(rawValue(MarivoltEventProperty::displayCount), "display_count");
    EXPECT_EQ(rawValue(MarivoltUserProperty::marivoltCount), "marivolt_count");
}

TEST(SurfaceAnalyticsValueTest, BySurfaceThenByTarget) {
    const platform::foundation::UUID display;
    struct Case {
        std::optional<SurfaceTarget> target;
        std::optional<SurfaceID> surface;
        const char* value;
    };
    // A surface outranks a target: the second row has a desktop target with a lock screen surface
    // and yields lock_screen. The surface for all displays and the one for a single display give
    // the same text, and the target counts only without a surface.
    const std::vector<Case> cases{
        {std::nullopt, SurfaceID::lockScreens(), "lock_screen"},
        {SurfaceTarget::desktop, SurfaceID::lockScreen(display), "lock_screen"},
        {std::nullopt, SurfaceID::desktops(), "desktop"},
        {std::nullopt, SurfaceID::desktop(display), "desktop"},
        {SurfaceTarget::desktopAndLockScreen, std::nullopt, "desktop_and_lock_screen"},
        {SurfaceTarget::desktop, std::nullopt, "desktop"},
        {SurfaceTarget::lockScreen, std::nullopt, "lock_screen"},
        {std::nullopt, std::nullopt, "default"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(surfaceAnalyticsValue(c.target, c.surface), c.value);
}

TEST_F(AppAnalyticsTest, UserPropertiesAreSentOncePerValueAcrossLaunches) {
    sendUserProperties({{MarivoltUserProperty::marivoltCount, 12}}, defaults);
    sendUserProperties({{MarivoltUserProperty::marivoltCount, 12}}, defaults);
    ASSERT_EQ(client->identified.size(), 1u);
    EXPECT_EQ(client->identified[0], Json::parse(R"({"marivolt_count": 12})"));
    // A later launch: another defaults object over the same file.
    UserDefaults relaunched("com.pelwarn.Marivolt", file);
    // The count stays at 1 here, which shows that the record of sent values is found through a
    // second defaults object and is not held only by the first.
    sendUserProperties({{MarivoltUserProperty::marivoltCount, 12}}, relaunched);
    EXPECT_EQ(client->identified.size(), 1u);
    sendUserProperties({{MarivoltUserProperty::marivoltCount, 13}}, relaunched);
    EXPECT_EQ(client->identified.size(), 2u);
    // The record keeps each value as text, \"13\", although the client received the number. It
    // holds only the latest value, so 12 is gone.
    EXPECT_EQ(relaunched.object("analyticsSentUserProperties"),
              std::optional<PropertyList>(PropertyList(PropertyList::Dictionary{{"marivolt_count", "13"}})));
    // A stored value of another kind counts as nothing sent.
    relaunched.set(PropertyList(PropertyList::Dictionary{{"marivolt_count", 13}}),
                   "analyticsSentUserProperties");
    // The value is still 13, but the record now holds an integer instead of text. It does not
    // count as a match, so the property goes out a third time.
    sendUserProperties({{MarivoltUserProperty::marivoltCount, 13}}, relaunched);
    EXPECT_EQ(client->identified.size(), 3u);
}

// With the switch off, the bookkeeping functions neither send nor store, while trackEvent still
// passes its event to the client. Code that calls trackEvent directly can therefore not count on
// this switch to hold the event back.
TEST_F(AppAnalyticsTest, DisabledAnalyticsKeepsNothingButStillHandsEventsOver) {
    MarivoltAnalyticsSetup::setIsEnabled(false);
    sendUserProperties({{MarivoltUserProperty::marivoltCount, 12}}, defaults);
    incrementAppliesTotal(defaults);
    trackSettingChanged("display_scaling", true);
    startAnalyticsSession(defaults);
    recordAppOpen(defaults, now());
    EXPECT_TRUE(client->identified.empty());
    EXPECT_TRUE(client->named("setting_changed").empty());
    // Checks both the keys and the file, so even an empty plist written to disk would fail the
    // test.
    EXPECT_TRUE(defaults.allKeys().empty());
    EXPECT_FALSE(std::filesystem::exists(file));
    trackEvent(MarivoltEvent::searched, MarivoltEventProperties{{MarivoltEventProperty::searchTerm, "sea"}});
    const auto searched = client->named("searched");
    ASSERT_EQ(searched.size(), 1u);
    EXPECT_EQ(searched[0].eventProperties->at("search_term"), "sea");
}

// A new identifier makes the stored properties go out again although their values have not
// changed, which overrides the rule of one send per value. The identified count runs 1, 1, 2, 2,
// 3: only none to user-1 and user-1 back to none add a send.
TEST_F(AppAnalyticsTest, AChangedUserIdentifierResendsTheStoredProperties) {
    sendUserProperties({{MarivoltUserProperty::marivoltCount, 5}}, defaults);
    ASSERT_EQ(client->identified.size(), 1u);
    setAnalyticsUserId(std::nullopt, defaults); // none to none
    EXPECT_EQ(client->identified.size(), 1u);
    setAnalyticsUserId("user-1", defaults);
    EXPECT_EQ(client->identified.size(), 2u);
    EXPECT_EQ(client->user, std::optional<std::string>("user-1"));
    EXPECT_EQ(defaults.string("analyticsLastUserId"), std::optional<std::string>("user-1"));
    setAnalyticsUserId("user-1", defaults);
    EXPECT_EQ(client->identified.size(), 2u);
    setAnalyticsUserId(std::nullopt, defaults);
    EXPECT_EQ(client->identified.size(), 3u);
    // Going back to no identifier removes the key and does not store an empty string, so the next
    // start again reads as having none.
    EXPECT_EQ(defaults.object("analyticsLastUserId"), std::nullopt);
    EXPECT_EQ(client->user, std::nullopt);
}

// The first start finds no earlier version to compare with, so it only stores 2.4.0. The second
// finds the same version and stays silent. The third finds 2.4.0 stored and 2.5.0 running, reports
// the pair once and stores the new version.
TEST_F(AppAnalyticsTest, VersionChangesAreReportedFromTheSecondStart) {
    recordAppOpen(defaults, now());
    EXPECT_TRUE(client->named("update_installed").empty());
    EXPECT_EQ(defaults.string("analyticsLastVersion"), std::optional<std::string>("2.4.0"));
    recordAppOpen(defaults, now());
    EXPECT_TRUE(client->named("update_installed").empty());
    makeBundle("2.5.0");
    recordAppOpen(defaults, now());
    const auto updates = client->named("update_installed");
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_EQ(updates[0].eventProperties->at("from_version"), "2.4.0");
    EXPECT_EQ(updates[0].eventProperties->at("to_version"), "2.5.0");
    EXPECT_EQ(defaults.string("analyticsLastVersion"), std::optional<std::string>("2.5.0"));
}

TEST_F(AppAnalyticsTest, DaysCountWholeCalendarDaysInTheCurrentZone) {
    struct Case {
        const char* zone;
        const char* from; // ISO 8601, UTC
        const char* to;
        std::int64_t days;
    };
    // Only completed days count, not midnights passed. The first row falls one second short of two
    // days and gives 1. In the Tokyo row, 23:00 to 22:00 local changes the date but completes no
    // day, so it gives 0. The rows that repeat the same instants in UTC show that the zone alone
    // can change the answer.
    const std::vector<Case> cases{
        {"UTC", "2026-06-01T12:00:00Z", "2026-06-03T11:59:59Z", 1},
        {"UTC", "2026-06-01T12:00:00Z", "2026-06-03T12:00:00Z", 2},
        // New York moves its clocks forward on 8 March: 12:00 to 12:00 local is 23 hours.
        {"America/New_York", "2026-03-07T17:00:00Z", "2026-03-08T16:00:00Z", 1},
        {"UTC", "2026-03-07T17:00:00Z", "2026-03-08T16:00:00Z", 0},
        // Berlin moves them back on 25 October: 23:30 to 23:15 local is 24 h 45 min.
        {"Europe/Berlin", "2026-10-24T21:30:00Z", "2026-10-25T22:15:00Z", 0},
        {"UTC", "2026-10-24T21:30:00Z", "2026-10-25T22:15:00Z", 1},
        {"Asia/Tokyo", "2026-06-01T14:00:00Z", "2026-06-02T13:00:00Z", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " " + c.from + " " + c.to);
        ScopedTimeZone zone(c.zone);
        const Date from = *Date::fromISO8601(c.from);
        const Date to = *Date::fromISO8601(c.to);
        EXPECT_EQ(wholeDaysBetween(from, to), c.days);

        // Each row has a defaults file of its own, so the open date written by one row cannot
        // become the starting point of the next.
        UserDefaults store("com.pelwarn.Marivolt",
                           folder.path() / (std::string("days-") + c.zone + c.from + ".plist"));
        store.set(PropertyList(from), "analyticsInstallDate");
        store.set(PropertyList(from), "analyticsLastOpen");
        // startAnalyticsSession takes no date, so the manual clock has to stand at the end date,
        // whereas recordAppOpen is given that date directly.
        clock.setWallTime(wallAt(to.timeIntervalSince1970()));
        startAnalyticsSession(store);
        recordAppOpen(store, to);
        EXPECT_EQ(global("days_since_install"), c.days);
        EXPECT_EQ(global("days_since_last_open"), c.days);
        // The stored date moves to this opening, so the next count would start from here.
        EXPECT_EQ(store.date("analyticsLastOpen"), std::optional<Date>(to));
    }
    // A date in the future counts as zero days.
    ScopedTimeZone zone("UTC");
    // An install date five days ahead would give -5 by plain subtraction; the result is held at 0.
    defaults.set(PropertyList(Date::fromUnixTime(kStartUnix + 5 * 86400)), "analyticsInstallDate");
    clock.setWallTime(wallAt(kStartUnix));
    updateDaysSinceInstall(defaults);
    EXPECT_EQ(global("days_since_install"), 0);
}

TEST_F(AppAnalyticsTest, TheSessionKeepsTheInstallDateAndFollowsActivation) {
    ScopedTimeZone zone("UTC");
    startAnalyticsSession(defaults);
    const auto installed = defaults.date("analyticsInstallDate");
    ASSERT_TRUE(installed);
    // The folder was made just now, so its birth time (or, without one, now) is today.
    EXPECT_LT(std::abs(installed->timeIntervalSince(Date::now())), 24 * 3600.0 * 365 * 10);
    // Accepts either an unset property or 0. When it is unset, null is compared with null; any
    // other value has to be zero.
    EXPECT_EQ(global("days_since_install"), global("days_since_install").is_null() ? Json() : Json(0));
    EXPECT_EQ(global("applies_total"), 0);
    incrementAppliesTotal(defaults);
    incrementAppliesTotal(defaults);
    EXPECT_EQ(global("applies_total"), 2);
    // The total lives in the defaults as well as in the global property, so it can carry on in a
    // later launch.
    EXPECT_EQ(defaults.integer("analyticsAppliesTotal"), 2);

    // Activation recomputes the days since installation.
    defaults.set(PropertyList(now()), "analyticsInstallDate");
    startAnalyticsSession(defaults);
    EXPECT_EQ(global("days_since_install"), 0);
    // Three days and a minute, so the third day is complete. Moving the clock alone is not what
    // the test relies on: the notification below triggers the new count.
    advance(3 * 86400 + 60);
    platform::foundation::NotificationCenter::defaultCenter().post(
        platform::ui::Application::didBecomeActiveNotification);
    // Lets work queued on the main executor finish before the property is read.
    platform::core::MainExecutor::shared().runUntilIdle();
    EXPECT_EQ(global("days_since_install"), 3);

    // A value of another kind leaves the count as it is and is not replaced.
    defaults.set(PropertyList("yesterday"), "analyticsInstallDate");
    startAnalyticsSession(defaults);
    // The unusable date neither clears the property nor resets it to 0: the 3 from the activation
    // above stays.
    EXPECT_EQ(global("days_since_install"), 3);
    EXPECT_EQ(defaults.string("analyticsInstallDate"), std::optional<std::string>("yesterday"));
}

TEST_F(AppAnalyticsTest, ImpressionsAreBatched) {
    auto& log = ImpressionLog::shared();
    // The log is shared by the whole process and may hold impressions from earlier tests. Flushing
    // could send those to this client, so the recorded events are cleared afterwards, not before.
    log.flush();
    client->events.clear();
    int asked = 0;
    // The comma expression counts the call and then yields the position. The callback runs only
    // for an impression that is kept: the second sighting of A and the unseen B do not ask, so two
    // calls remain, and A keeps its first shelf and position.
    recordImpression(true, "A", "browse", [&] { return ++asked, 4; });
    recordImpression(true, "A", "search", [&] { return ++asked, 9; });
    recordImpression(false, "B", "browse", [&] { return ++asked, 1; });
    recordImpression(true, "C", "discover", [&] { return ++asked, 0; });
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(log.order(), (std::vector<std::string>{"A", "C"}));

    // Deactivation sends the batch only when the last one is 30 minutes old.
    advance(1799);
    log.flushIfStale();
    EXPECT_TRUE(client->named("wallpapers_shown").empty());
    advance(1);
    log.flushIfStale();
    auto batches = client->named("wallpapers_shown");
    ASSERT_EQ(batches.size(), 1u);
    // The lists run in parallel: entry 0 of each belongs to A and entry 1 to C. Anything that
    // reorders one of them must reorder the others.
    EXPECT_EQ(batches[0].eventProperties->at("wallpaper_ids"), Json::parse(R"(["A", "C"])"));
    EXPECT_EQ(batches[0].eventProperties->at("shelves"), Json::parse(R"(["browse", "discover"])"));
    EXPECT_EQ(batches[0].eventProperties->at("shelf_wallpapers"),
              Json::parse(R"(["browse|A", "discover|C"])"));
    EXPECT_EQ(batches[0].eventProperties->at("positions"), Json::parse("[4, 0]"));
    EXPECT_TRUE(log.order().empty());

    // The 200th distinct wallpaper sends the batch at once; an empty batch sends nothing.
    for (int i = 0; i < 199; ++i)
        recordImpression(true, "W" + std::to_string(i), "browse", [i] { return i; });
    // 199 distinct wallpapers are still waiting, so the only batch is the one sent earlier.
    EXPECT_EQ(client->named("wallpapers_shown").size(), 1u);
    recordImpression(true, "W199", "browse", [] { return 199; });
    batches = client->named("wallpapers_shown");
    ASSERT_EQ(batches.size(), 2u);
    EXPECT_EQ(batches[1].eventProperties->at("wallpaper_ids").size(), 200u);
    // The full batch emptied the log when it went out, so this flush has nothing to send.
    log.flush();
    EXPECT_EQ(client->named("wallpapers_shown").size(), 2u);
}

TEST(IsMostlyVisibleTest, HalfInsideBothScrollViews) {
    using platform::graphics::Rect;
    struct Case {
        const char* name;
        Rect card;
        std::optional<Rect> horizontal;
        std::optional<Rect> vertical;
        bool seen;
    };
    const Rect card(0, 0, 100, 100);
    // The threshold includes its limit. With a card 100 high, a scroll view starting at y 50
    // leaves 50 of 100 inside and passes, while one starting at 50.5 leaves 49.5 and fails. A
    // missing scroll view sets no limit, but a card without area is never seen, even with no
    // scroll view at all.
    const std::vector<Case> cases{
        {"exactly half inside the vertical", card, std::nullopt, Rect(0, 50, 100, 500), true},
        {"just under half", card, std::nullopt, Rect(0, 50.5, 100, 500), false},
        {"zero width", Rect(0, 0, 0, 100), std::nullopt, std::nullopt, false},
        {"no scroll views", card, std::nullopt, std::nullopt, true},
        {"half inside the horizontal, no vertical", card, Rect(50, -100, 500, 500), std::nullopt, true},
        {"outside the horizontal", card, Rect(200, 0, 100, 100), Rect(0, 0, 100, 100), false},
        {"inside the horizontal, outside the vertical", card, Rect(0, 0, 100, 100), Rect(0, 300, 100, 100),
         false},
        {"inside both", card, Rect(-10, -10, 300, 300), Rect(0, 0, 100, 100), true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isMostlyVisible(c.card, c.horizontal, c.vertical), c.seen) << c.name;
}

// What counts is the change to current. The first object sends on its first call, ignores the
// repeat, sends nothing on leaving and sends again on return, which makes two. The other two add
// nothing: one is not on the first run, the other never becomes current.
TEST_F(AppAnalyticsTest, OnboardingStepsAreSentWhenThePageBecomesCurrentOnTheFirstRun) {
    OnboardingStepTracking first("welcome", true);
    first.setIsCurrent(true); // the initial value counts
    first.setIsCurrent(true);
    first.setIsCurrent(false);
    first.setIsCurrent(true);
    OnboardingStepTracking later("welcome", false);
    later.setIsCurrent(true);
    OnboardingStepTracking notYet("interests", true);
    notYet.setIsCurrent(false);
    const auto steps = client->named("onboarding_step");
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_EQ(steps[0].eventProperties->at("step"), "welcome");
}

TEST_F(AppAnalyticsTest, PathAndSettingObserversFollowAnotherProcessesWrites) {
    const auto suiteFile = folder.path() / "group.plist";
    UserDefaults group("group.test", suiteFile);
    SharedSettings settings(group);
    AppPreferences preferences(defaults);
    observeWallpaperPathForAnalytics(settings);
    observeSettingsForAnalytics(settings, preferences);
    // Observing sets the global property at once, before any change, and no reason is set yet.
    EXPECT_EQ(global("wallpaper_path"), "classic");
    EXPECT_TRUE(global("classic_reason").is_null());

    // Runs a helper as a separate process, so the change reaches the observers through the suite's
    // file and not through this process's objects. An ASSERT in the lambda ends only the lambda,
    // not the test.
    auto write = [&](std::vector<std::string> pairs) {
        platform::foundation::Process::Configuration run;
        run.executable = MARIVOLT_TEST_HELPER_DIR "/suite_writer";
        run.arguments = {suiteFile.string()};
        run.arguments.insert(run.arguments.end(), pairs.begin(), pairs.end());
        auto result = platform::foundation::Process::run(run);
        ASSERT_EQ(result.termination.status, 0) << result.error;
    };
    // Runs the main executor until the client holds at least this many events of the name, or five
    // seconds pass. The count is the total since the start of the test, so successive waits ask
    // for 1, 2, 3 and so on.
    auto waitFor = [&](const std::string& name, std::size_t count) {
        return platform::core::MainExecutor::shared().runUntil(
            [&] { return client->named(name).size() >= count; }, std::chrono::seconds(5));
    };

    // Each write is waited for before the next one, so every switch is reported before its value
    // is overwritten.
    write({"activeWallpaperPath=extension"});
    ASSERT_TRUE(waitFor("wallpaper_path_changed", 1));
    write({"wallpaperClassicPathReason=extension_unhealthy", "activeWallpaperPath=classic"});
    ASSERT_TRUE(waitFor("wallpaper_path_changed", 2));
    write({"wallpaperClassicPathReason=-", "activeWallpaperPath=extension"});
    ASSERT_TRUE(waitFor("wallpaper_path_changed", 3));
    write({"activeWallpaperPath=classic"});
    ASSERT_TRUE(waitFor("wallpaper_path_changed", 4));
    const auto changes = client->named("wallpaper_path_changed");
    // Each entry holds from, to and reason. A switch to the extension is reported as selected, and
    // a switch to classic carries the stored reason. The last one finds none, because the write
    // before it passed a dash for the reason, so it is reported as unknown.
    const std::vector<std::tuple<std::string, std::string, std::string>> expected{
        {"classic", "extension", "selected"},
        {"extension", "classic", "extension_unhealthy"},
        {"classic", "extension", "selected"},
        {"extension", "classic", "unknown"}};
    ASSERT_EQ(changes.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const auto& p = *changes[i].eventProperties;
        EXPECT_EQ(p.at("from"), std::get<0>(expected[i]));
        EXPECT_EQ(p.at("to"), std::get<1>(expected[i]));
        EXPECT_EQ(p.at("reason"), std::get<2>(expected[i]));
    }
    EXPECT_EQ(global("wallpaper_path"), "classic");

    // A reason written alone updates the global property; the same path again sends nothing.
    write({"wallpaperClassicPathReason=user_choice"});
    ASSERT_TRUE(platform::core::MainExecutor::shared().runUntil(
        [&] { return global("classic_reason") == "user_choice"; }, std::chrono::seconds(5)));
    write({"activeWallpaperPath=classic", "enableAerialCreation=false"});
    // The same run also changed a setting, and waiting for that event gives a point after which
    // the missing fifth path event can be checked. The key enableAerialCreation is reported under
    // the name lock_screen_support.
    ASSERT_TRUE(waitFor("setting_changed", 1));
    EXPECT_EQ(client->named("wallpaper_path_changed").size(), 4u);
    const auto setting = client->named("setting_changed");
    EXPECT_EQ(setting[0].eventProperties->at("setting"), "lock_screen_support");
    EXPECT_EQ(setting[0].eventProperties->at("value"), "false");

    // The tag-blocking preference lives in the application's own defaults.
    preferences.enableTagBlocking().set(true);
    // This change is made inside the process, yet it is awaited in the same way, so the test does
    // not depend on the observer running during set().
    ASSERT_TRUE(waitFor("setting_changed", 2));
    EXPECT_EQ(client->named("setting_changed")[1].eventProperties->at("setting"), "tag_blocking");
    EXPECT_EQ(client->named("setting_changed")[1].eventProperties->at("value"), "true");
}

TEST_F(AppAnalyticsTest, SettingChangesAreReportedAsText) {
    trackSettingChanged("display_scaling", 2.5);
    trackSettingChanged("mirrored", false);
    trackSettingChanged("count", 3);
    const auto changes = client->named("setting_changed");
    ASSERT_EQ(changes.size(), 3u);
    // Every value becomes a JSON string: 2.5 without padding zeros, and a boolean as a word, not
    // as 0 or 1.
    EXPECT_EQ(changes[0].eventProperties->at("value"), "2.5");
    EXPECT_EQ(changes[1].eventProperties->at("value"), "false");
    EXPECT_EQ(changes[2].eventProperties->at("value"), "3");
}

namespace {

// kinds keeps one entry per output line in order, so a test can check when an event came relative
// to activation and resignation. events holds only the parsed payloads, and output the raw text
// for failure messages.
struct HelperRun {
    std::vector<std::string> kinds;
    std::vector<Json> events;
    std::string output;
};

// Starts from the current environment and lays the extra values over it, so the helper still
// inherits whatever else it needs from there.
HelperRun runImpressionLogApp(const std::map<std::string, std::string>& extra) {
    platform::foundation::Process::Configuration run;
    run.executable = MARIVOLT_TEST_HELPER_DIR "/impression_log_app";
    auto environment = platform::foundation::Process::currentEnvironment();
    for (const auto& [key, value] : extra)
        environment[key] = value;
    run.environment = environment;
    const auto result = platform::foundation::Process::run(run);
    // An ASSERT cannot be used here because it returns without a value, and this function has to
    // return one.
    EXPECT_EQ(result.termination.status, 0) << result.error;
    HelperRun parsed;
    parsed.output = result.output;
    std::istringstream stream(result.output);
    for (std::string line; std::getline(stream, line);) {
        // Searching backwards from position 0 is a test for the prefix. The prefix is six
        // characters long, so the JSON starts at index 6.
        if (line.rfind("event ", 0) == 0) {
            parsed.events.push_back(Json::parse(line.substr(6)));
            parsed.kinds.push_back("event");
        } else {
            parsed.kinds.push_back(line);
        }
    }
    return parsed;
}

} // namespace

// The offscreen platform activates the application with its first window and never deactivates
// it: the end of the process sends the whole batch.
TEST(ImpressionLogAppTest, TerminationSendsTheBatch) {
    const auto run = runImpressionLogApp({{"QT_QPA_PLATFORM", "offscreen"}});
    // No resign line appears, so the single event can only come from the end of the process.
    EXPECT_EQ(run.kinds, (std::vector<std::string>{"active", "event"})) << run.output;
    ASSERT_EQ(run.events.size(), 1u);
    EXPECT_EQ(run.events[0]["type"], "wallpapers_shown");
    EXPECT_EQ(run.events[0]["properties"]["wallpaper_ids"], Json::parse(R"(["A", "B"])"));
    EXPECT_EQ(run.events[0]["properties"]["positions"], Json::parse("[3, 7]"));
}

// On an X server the window's focus comes and goes: the first deactivation, within the half
// hour, sends nothing; the second, after it, sends the batch; the end sends the rest.
TEST(ImpressionLogAppTest, DeactivationAfterHalfAnHourSendsTheBatch) {
    if (::access("/usr/bin/Xvfb", X_OK) != 0)
        GTEST_SKIP() << "Xvfb is not installed (scripts/setup installs it)";
    platform::foundation::Process::Configuration serverConfiguration;
    serverConfiguration.executable = "/usr/bin/Xvfb";
    // With -displayfd 1 the server picks a free display number itself and writes it to standard
    // output, which is why that stream is a pipe. This avoids clashes with a display already in
    // use. -noreset keeps the server from resetting when its last client leaves.
    serverConfiguration.arguments = {"-displayfd", "1", "-screen", "0", "320x240x24", "-nolisten", "tcp", "-noreset"};
    serverConfiguration.standardOutput = platform::foundation::ProcessStream::pipe();
    serverConfiguration.standardError = platform::foundation::ProcessStream::null();
    auto server = platform::foundation::Process::start(serverConfiguration);
    std::string number;
    // Waits at most 200 rounds of 100 ms, about 20 seconds. The number may arrive in pieces, so
    // reading goes on until the newline; an end of stream or an error stops early and leaves the
    // check below to fail.
    for (int waited = 0; waited < 200 && number.find('\n') == std::string::npos; ++waited) {
        pollfd poll{server.outputFd(), POLLIN, 0};
        if (::poll(&poll, 1, 100) > 0) {
            char buffer[32];
            const auto count = ::read(server.outputFd(), buffer, sizeof buffer);
            if (count <= 0)
                break;
            number.append(buffer, std::size_t(count));
        }
    }
    ASSERT_NE(number.find('\n'), std::string::npos) << "Xvfb did not report its display";
    // The newline only marks the end of the number and must not reach DISPLAY: \"7\" and a newline
    // become \":7\".
    number.erase(number.find('\n'));
    const auto run = runImpressionLogApp({{"QT_QPA_PLATFORM", "xcb"}, {"DISPLAY", ":" + number}});
    // The server is stopped and waited for before any result is checked, so a failed assertion
    // below does not leave it running.
    server.terminate();
    server.wait();
    // The first resign is followed directly by active, so nothing was sent then. The first event
    // comes after the second resign and carries A; the second comes at the end and carries B,
    // which was seen in between or later and so missed that batch.
    EXPECT_EQ(run.kinds, (std::vector<std::string>{"active", "resign", "active", "resign", "event", "event"}))
        << run.output;
    ASSERT_EQ(run.events.size(), 2u);
    EXPECT_EQ(run.events[0]["properties"]["wallpaper_ids"], Json::parse(R"(["A"])"));
    EXPECT_EQ(run.events[0]["properties"]["positions"], Json::parse("[3]"));
    EXPECT_EQ(run.events[1]["properties"]["wallpaper_ids"], Json::parse(R"(["B"])"));
    EXPECT_EQ(run.events[1]["properties"]["shelves"], Json::parse(R"(["search"])"));
}
