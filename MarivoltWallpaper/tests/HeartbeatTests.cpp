/*
 * Checks when a daily heartbeat event is sent and what its properties say. The fixture supplies
 * the heartbeat's surroundings through an Environment: a hand-moved clock, fake system events, a
 * player manager built from a saved configuration, and defaults files in a test folder. A test
 * connects screens, builds the manager, then creates a heartbeat and either starts it or asks it
 * for properties directly. Time passes through the clock and wakes arrive through the fake events,
 * with the main executor drained before the result is read. Two things are then compared: the
 * events the client recorded and the day key stored in the agent's defaults.
 */
#include "Marivolt/AgentControl/SharedSettings.hpp"
#include "Marivolt/Model/PlaybackStore.hpp"
#include "Marivolt/PlayerManager/PlayerManager.hpp"
#include "MarivoltWallpaper/Trackers/DailyHeartbeat.hpp"
#include "MarivoltWallpaper/tests/TrackersFixtures.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/foundation/SystemLog.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fstream>

using namespace marivolt;
using namespace marivolt::trackers_testing;
using platform::foundation::Date;
using platform::foundation::PropertyList;
using platform::system::FakeSystemEvents;
using platform::system::SystemEvent;

namespace {

// Sets the process's time zone while it lives.
class ScopedTimeZone {
public:
    // The old value is copied into a string before setenv runs, because the pointer from getenv
    // may refer to storage that setenv changes.
    explicit ScopedTimeZone(const char* zone) {
        if (const char* old = std::getenv("TZ"))
            previous_ = old;
        setenv("TZ", zone, 1);
        // The C library keeps its own parsed zone data, so tzset has to follow each change of TZ
        // for local-time conversions to pick it up.
        tzset();
    }
    // An unset TZ and an empty one mean different things, hence the optional: with no previous
    // value the variable is removed again instead of being set to an empty string.
    ~ScopedTimeZone() {
        if (previous_)
            setenv("TZ", previous_->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    std::optional<std::string> previous_;
};

// 2026-01-09 23:59:00 UTC.
const auto kLateEvening = std::chrono::system_clock::time_point(std::chrono::seconds(1768003140));

// Goes through a double count of seconds since the Unix epoch, so kLateEvening becomes the Date
// for 1768003140.
Date dateOf(std::chrono::system_clock::time_point wall) {
    return Date::fromUnixTime(std::chrono::duration<double>(wall.time_since_epoch()).count());
}

// Turns a JSON array of strings into a vector that can be compared in one expectation; get throws
// if an element is not a string.
std::vector<std::string> strings(const Json& list) {
    std::vector<std::string> out;
    for (const auto& value : list)
        out.push_back(value.get<std::string>());
    return out;
}

// Fixture with one simulated installation per test. Members are built in declaration order, which
// matters here: playersSuite has to exist before the store that is constructed from it.
class HeartbeatTest : public TrackersTest {
protected:
    HeartbeatTest() : utc("UTC"), clock(kLateEvening), store(playersSuite) {}

    // Replaces the screen list with 100 by 100 displays in a row: display 1 at x = 0, display 2 at
    // x = 100, display 3 at x = 200. It does not tell an existing manager, so tests call it before
    // managerWith.
    void connect(int count) {
        screens.clear();
        for (int n = 1; n <= count; ++n) {
            auto screen = std::make_shared<DisplayScreen>();
            screen->uuid = displayID(n);
            screen->x = 100.0 * (n - 1);
            screen->width = screen->height = 100;
            screens.push_back(screen);
        }
    }

    // The configuration is saved first because the manager gets its state from the store. The
    // screens callback returns a copy of the fixture's list as it stands at each call.
    std::shared_ptr<PlayerManager> managerWith(const PlayerConfiguration& configuration) {
        store.save(configuration);
        manager = PlayerManager::make(store, false, [this] { return screens; });
        return manager;
    }

    // The lambdas capture the fixture and read its members when called, so a test can flip
    // analyticsEnabled after the heartbeat exists. For the same reason a heartbeat built from this
    // must not outlive the fixture.
    DailyHeartbeat::Environment environment() {
        DailyHeartbeat::Environment e;
        e.playerManager = [this] { return manager; };
        e.standardDefaults = agentDefaults;
        e.appGroup = appGroup;
        e.settings = settings;
        e.clock = &clock;
        e.systemEvents = events;
        e.analyticsEnabled = [this] { return analyticsEnabled; };
        e.powerState = [] { return DailyHeartbeat::PowerState{"battery", true}; };
        // ExtensionPathProperties stores this same string as the incompatible version, so the two
        // have to stay identical.
        e.systemVersion = [] { return std::string("Version 26.1 (Build 6.1.0-test)"); };
        return e;
    }

    std::vector<platform::analytics::TrackedEvent> beats() const {
        return client->named(DailyHeartbeat::eventName);
    }

    // Dropping the manager and draining the executor happens in the destructor body, while the
    // other members still exist. The executor is shared by the whole process, so work left queued
    // here could otherwise run during a later test.
    ~HeartbeatTest() override {
        manager.reset();
        platform::core::MainExecutor::shared().runUntilIdle();
    }

    // With the zone fixed to UTC, kLateEvening is one minute before local midnight on any machine.
    ScopedTimeZone utc;
    platform::core::ManualClock clock;
    platform::foundation::UserDefaults playersSuite{"test.players", folder.path() / "players.plist"};
    PlaybackStore store;
    std::vector<ScreenRef> screens;
    std::shared_ptr<PlayerManager> manager;
    std::shared_ptr<SharedSettings> settings = std::make_shared<SharedSettings>(appGroup);
    std::shared_ptr<FakeSystemEvents> events = std::make_shared<FakeSystemEvents>();
    bool analyticsEnabled = true;
};

PlayerConfiguration mirroredPlaying(PlayerQueue queue) {
    PlayerConfiguration c;
    c.mode = DisplayMode::mirrored;
    c.playbackState = PlaybackState::playing;
    c.mirrored = std::move(queue);
    return c;
}

} // namespace

// The same instant can give different keys: 1767916800 is 2026-01-09 in UTC but still 16:00 on the
// 8th in Los Angeles. The last case lies 31 days after the start of year 1 and shows that the year
// is padded to four digits.
TEST(DailyHeartbeatDayKey, UsesTheLocalCalendarDay) {
    struct Case {
        const char* zone;
        double unixTime;
        const char* key;
    };
    const Case cases[] = {
        {"UTC", 1767916800, "2026-01-09"},        // 2026-01-09 00:00:00 UTC
        {"UTC", 1768003199, "2026-01-09"},        // 23:59:59 the same day
        {"UTC", 1768003200, "2026-01-10"},        // midnight
        {"Asia/Tokyo", 1767985200, "2026-01-10"}, // 19:00 UTC is 04:00 the next day in Tokyo
        {"America/Los_Angeles", 1767916800, "2026-01-08"},
        {"UTC", -62135596800.0 + 86400 * 31, "0001-02-01"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " " + c.key);
        // Set anew for each case and undone at the end of the iteration, so no case sees the zone
        // of the one before.
        ScopedTimeZone zone(c.zone);
        EXPECT_EQ(DailyHeartbeat::dayKey(Date::fromUnixTime(c.unixTime)), c.key);
    }
}

// What counts is whether the current day key differs from the stored one, not whether it is later.
// The inner scope ends the first heartbeat so that a second one can stand for a relaunch with the
// same defaults.
TEST_F(HeartbeatTest, SendsOncePerDayAtStartHourlyAndOnWake) {
    connect(1);
    managerWith(mirroredPlaying(queueOf({trackers_testing::wallpaper("a")})));
    {
        DailyHeartbeat heartbeat(environment());
        heartbeat.start();
        ASSERT_EQ(beats().size(), 1u) << "the launch at 23:59 reports that day";
        EXPECT_EQ(agentDefaults.string(DailyHeartbeat::dayKeyName), "2026-01-09");
        heartbeat.start(); // started once only
        EXPECT_EQ(beats().size(), 1u);

        clock.advance(std::chrono::minutes(59));
        EXPECT_EQ(beats().size(), 1u) << "nothing fires before the hour";
        clock.advance(std::chrono::minutes(1));
        ASSERT_EQ(beats().size(), 2u) << "the hourly check at 00:59 reports the new day";
        EXPECT_EQ(agentDefaults.string(DailyHeartbeat::dayKeyName), "2026-01-10");

        // Moves the clock from 00:59 to 05:59, so several hourly checks come due and each finds
        // 2026-01-10 already stored.
        clock.advance(std::chrono::hours(5));
        EXPECT_EQ(beats().size(), 2u) << "the same day again sends nothing";

        // A sleep across midnight: the wake reports the new day at once.
        clock.setWallTime(kLateEvening + std::chrono::hours(48));
        events->send(SystemEvent::didWake);
        // Runs whatever the wake posted to the main executor, so that the count below includes its
        // result.
        platform::core::MainExecutor::shared().runUntilIdle();
        ASSERT_EQ(beats().size(), 3u);
        EXPECT_EQ(agentDefaults.string(DailyHeartbeat::dayKeyName), "2026-01-11");

        // The clock set back to an earlier day counts as a day not yet reported.
        clock.setWallTime(kLateEvening - std::chrono::hours(72));
        // The wall clock now reads 2026-01-06 23:59, which differs from the stored 2026-01-11, so
        // a fourth event goes out.
        events->send(SystemEvent::didWake);
        platform::core::MainExecutor::shared().runUntilIdle();
        EXPECT_EQ(beats().size(), 4u);
    }
    // A relaunch on a day already reported sends nothing; the heartbeat that ended stops firing.
    DailyHeartbeat relaunched(environment());
    relaunched.start();
    // This reaches 00:29 on the next day, yet the relaunched heartbeat's first hourly check is due
    // only 60 minutes after its start, so the count stays at four.
    clock.advance(std::chrono::minutes(30));
    EXPECT_EQ(beats().size(), 4u);
}

// A check made while analytics is off must leave the day key unset. If it stored the day, enabling
// analytics later that day would send nothing until the next one.
TEST_F(HeartbeatTest, AnalyticsOffStoresNothingAndTheNextCheckAfterEnablingSends) {
    connect(1);
    managerWith(mirroredPlaying(queueOf({trackers_testing::wallpaper("a")})));
    analyticsEnabled = false;
    DailyHeartbeat heartbeat(environment());
    heartbeat.start();
    EXPECT_TRUE(beats().empty());
    EXPECT_FALSE(agentDefaults.object(DailyHeartbeat::dayKeyName));

    analyticsEnabled = true;
    clock.advance(std::chrono::minutes(30));
    EXPECT_TRUE(beats().empty()) << "nothing until the next check";
    // Turning the flag on triggers nothing by itself, and 30 minutes is short of the hourly check,
    // so the wake is what brings the next check.
    events->send(SystemEvent::didWake);
    platform::core::MainExecutor::shared().runUntilIdle();
    EXPECT_EQ(beats().size(), 1u);
}

// Checks the properties as they arrive in the sent event, after conversion to JSON.
TEST_F(HeartbeatTest, PropertiesDescribeTheSetUp) {
    connect(2);
    // Mirrored over two displays, display 2 excluded; the Lock Screens follow the desktop, which
    // plays a shader.
    auto c = mirroredPlaying(queueOf({trackers_testing::wallpaper("s", "shader"), trackers_testing::wallpaper("v")}));
    // Exclusion separates the two counts below: display_count covers both connected displays,
    // marivolt_displays leaves out the excluded one and gives 1.
    c.surfaces.excludedDisplays = {displayID(2)};
    managerWith(c);
    settings->scenesReactToSound().set(false);

    DailyHeartbeat heartbeat(environment());
    heartbeat.start();
    ASSERT_EQ(beats().size(), 1u);
    // Held by value because beats() returns a temporary vector that is gone after this statement.
    const Json p = *beats()[0].eventProperties;
    EXPECT_EQ(p.at("path"), "classic");
    EXPECT_EQ(p.at("playback_state"), "playing");
    EXPECT_EQ(p.at("display_mode"), "mirrored");
    EXPECT_EQ(p.at("display_count"), 2);
    EXPECT_EQ(p.at("marivolt_displays"), 1);
    // Only the queue's current item counts, so the video waiting behind the shader is not listed.
    EXPECT_EQ(strings(p.at("content_types")), std::vector<std::string>{"shader"});
    EXPECT_EQ(strings(p.at("lock_screen_content_types")), std::vector<std::string>{"shader"});
    EXPECT_EQ(p.at("lock_screen_support"), true);
    EXPECT_EQ(p.at("playlist_active"), false);
    EXPECT_EQ(p.at("power_source"), "battery");
    EXPECT_EQ(p.at("low_power_mode"), true);
    EXPECT_EQ(p.at("scenes_react_to_clicks"), true);
    EXPECT_EQ(p.at("scenes_react_to_sound"), false);
    // No reason was stored in the settings, and the key is then left out rather than sent empty.
    EXPECT_FALSE(p.contains("classic_reason"));
    // On the classic path only the two extension keys that always appear.
    EXPECT_EQ(p.at("extension_acquire_failures"), 0);
    EXPECT_EQ(p.at("extension_compatible_os"), true);
    EXPECT_FALSE(p.contains("extension_held_displays"));
    EXPECT_FALSE(p.contains("extension_hours_since_acquire"));
}

// Display 1 plays a video and display 2 a rive, so the sorted list puts rive first although it is
// met second. Display 3 has index 4 in a queue of one item and adds no kind, but it still counts
// as a display in use.
TEST_F(HeartbeatTest, IndividualDisplaysListEachKindOnceSortedAndSkipQueuesWithoutACurrentItem) {
    connect(3);
    PlayerConfiguration c;
    c.mode = DisplayMode::individual;
    c.playbackState = PlaybackState::paused;
    c.individual[displayID(1)] = queueOf({trackers_testing::wallpaper("v1")});
    c.individual[displayID(2)] = queueOf({trackers_testing::wallpaper("r", "rive"), trackers_testing::wallpaper("v2")});
    c.individual[displayID(3)] = queueOf({trackers_testing::wallpaper("gone")}, 4); // index past the end
    managerWith(c);
    DailyHeartbeat heartbeat(environment());
    // Asked for directly, without start, so the test needs no sent event and compares AnyValue
    // entries instead of JSON.
    auto p = heartbeat.properties(*manager);
    EXPECT_EQ(p.at("display_mode"), pelwarn::AnyValue("individual"));
    EXPECT_EQ(p.at("playback_state"), pelwarn::AnyValue("paused"));
    EXPECT_EQ(p.at("content_types"), pelwarn::AnyValue(pelwarn::AnyArray{"rive", "video"}));
    EXPECT_EQ(p.at("display_count"), pelwarn::AnyValue(3));
    EXPECT_EQ(p.at("marivolt_displays"), pelwarn::AnyValue(3));
}

// The extension's state is read from app group keys, which the test writes itself in place of the
// extension.
TEST_F(HeartbeatTest, ExtensionPathProperties) {
    connect(1);
    managerWith(mirroredPlaying(queueOf({trackers_testing::wallpaper("a")})));
    settings->activeWallpaperPath().set(ActiveWallpaperPath::extension);
    settings->wallpaperClassicPathReason().set(std::string("approval"));
    appGroup.set(std::int64_t{3}, "wallpaperExtensionAcquireFailures");
    appGroup.set("Version 26.1 (Build 6.1.0-test)", "wallpaperExtensionIncompatibleOS");
    // Display 1 appears twice; duplicates are dropped, so the three entries count as 2.
    appGroup.set(PropertyList::Array{PropertyList(1), PropertyList(2), PropertyList(1)},
                 "wallpaperExtensionHeldDisplays");
    DailyHeartbeat heartbeat(environment());
    const Date now = dateOf(kLateEvening);

    auto p = heartbeat.properties(*manager);
    EXPECT_EQ(p.at("path"), pelwarn::AnyValue("extension"));
    EXPECT_EQ(p.at("classic_reason"), pelwarn::AnyValue("approval"));
    EXPECT_EQ(p.at("extension_acquire_failures"), pelwarn::AnyValue(3));
    EXPECT_EQ(p.at("extension_compatible_os"), pelwarn::AnyValue(false))
        << "the recorded version is the running one";
    EXPECT_EQ(p.at("extension_held_displays"), pelwarn::AnyValue(2)) << "distinct display numbers";
    EXPECT_FALSE(p.count("extension_hours_since_acquire")) << "no acquisition recorded";

    struct Case {
        double secondsAgo;
        std::int64_t hours;
    };
    // Whole hours are cut off, not rounded: 5.9 hours gives 5. A time two hours in the future, as
    // after a clock change, gives 0 and not a negative number.
    const Case cases[] = {{30 * 60, 0}, {5.9 * 3600, 5}, {-2 * 3600, 0}, {49 * 3600, 49}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.secondsAgo);
        appGroup.set(now.timeIntervalSince1970() - c.secondsAgo, "wallpaperExtensionLastAcquire");
        auto extension = heartbeat.extensionProperties(true, now);
        EXPECT_EQ(extension.at("extension_hours_since_acquire"), pelwarn::AnyValue(c.hours));
    }

    // A recorded version counts as incompatible only while it equals the running one; after a
    // system update the old record no longer applies.
    appGroup.set("Version 26.1 (Build 6.0.0-test)", "wallpaperExtensionIncompatibleOS");
    EXPECT_EQ(heartbeat.extensionProperties(false, now).at("extension_compatible_os"),
              pelwarn::AnyValue(true));
    // The held displays and the last acquisition are still stored here, so it is the false
    // argument that limits the result to two keys.
    EXPECT_EQ(heartbeat.extensionProperties(false, now).size(), 2u);
}

// The day is recorded before the event is sent, so a failed write means no event. The error must
// stay inside the check: start does not throw, and the hourly timer still fires afterwards.
TEST_F(HeartbeatTest, ADefaultsFileThatCannotBeWrittenIsLoggedAndTheTimerGoesOn) {
    connect(1);
    managerWith(mirroredPlaying(queueOf({trackers_testing::wallpaper("a")})));
    // The suite's folder is a regular file, so no write can succeed (not even for root).
    std::ofstream(folder.path() / "blocked") << "x";
    auto e = environment();
    e.standardDefaults =
        platform::foundation::UserDefaults("agent", folder.path() / "blocked" / "agent.plist");
    auto sink = std::make_shared<platform::foundation::MemoryLogSink>();
    // The log sink is shared by the process, so the previous one is kept and put back once the
    // heartbeat has done its work.
    auto previous = platform::foundation::SystemLog::setSink(sink);

    DailyHeartbeat heartbeat(e);
    EXPECT_NO_THROW(heartbeat.start());
    EXPECT_NO_THROW(clock.advance(std::chrono::hours(1)));
    platform::foundation::SystemLog::setSink(previous);

    EXPECT_TRUE(beats().empty()) << "the day could not be recorded, so nothing was sent";
    std::size_t failures = 0;
    // Each comparison adds 1 or 0, which counts the matching messages and ignores other log
    // entries.
    for (const auto& entry : sink->entries())
        failures += entry.message.find("Daily heartbeat check failed") != std::string::npos;
    EXPECT_EQ(failures, 2u) << "the start and the hourly check";
}
