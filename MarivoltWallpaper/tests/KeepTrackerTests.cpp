/*
 * Checks how long a wallpaper is reported as kept when another replaces it on the same surface.
 * Most tests hand a configuration, a list of displays and an explicit time straight to the
 * tracker, then read back the record in the agent's defaults and the events the client captured.
 * The record maps a surface key to the wallpaper's id, type and start time, and it carries the
 * state from one update to the next. The last test takes the full path instead, from a manager's
 * commit through the main executor to the tracker.
 */
#include "Marivolt/Model/PlaybackStore.hpp"
#include "Marivolt/PlayerManager/PlayerManager.hpp"
#include "MarivoltWallpaper/Trackers/WallpaperKeepTracker.hpp"
#include "MarivoltWallpaper/tests/TrackersFixtures.hpp"
#include "Platform/core/MainExecutor.hpp"

#include <gtest/gtest.h>

using namespace marivolt;
using namespace marivolt::trackers_testing;
using platform::foundation::Date;
using platform::foundation::PropertyList;

namespace {

// The reference instant for these tests; what matters is the offset from it, not the date itself.
const Date t0 = Date(800'000'000);

// Builds a playing configuration with one queue per display number; a display missing from the map
// gets no queue of its own.
PlayerConfiguration individual(std::map<int, PlayerQueue> queues) {
    PlayerConfiguration c;
    c.mode = DisplayMode::individual;
    c.playbackState = PlaybackState::playing;
    for (auto& [n, queue] : queues)
        c.individual[displayID(n)] = queue;
    return c;
}

// One queue shared by the desktops, which the tracker records under the single key "desktops"
// instead of one key per display.
PlayerConfiguration mirrored(PlayerQueue queue) {
    PlayerConfiguration c;
    c.mode = DisplayMode::mirrored;
    c.playbackState = PlaybackState::playing;
    c.mirrored = std::move(queue);
    return c;
}

// The record's key for one display's own desktop, as used in individual mode.
std::string desktopKey(int n) {
    return SurfaceID::desktop(displayID(n)).stringValue();
}

// The fixture's tracker is never started: tests call update themselves, so no manager or executor
// is involved unless a test sets them up.
class KeepTrackerTest : public TrackersTest {
protected:
    KeepTrackerTest() {
        // Read through the fixture at each call, so changing sharing takes effect at the next
        // update.
        tracker->isSharingUsageData = [this] { return sharing; };
    }

    // Displays 1 and 2 count as connected unless a test says otherwise; an empty list stands for
    // no display at all.
    void update(const PlayerConfiguration& c, Date now, std::vector<int> displays = {1, 2}) {
        std::vector<UUID> ids;
        for (int n : displays)
            ids.push_back(displayID(n));
        tracker->update(c, ids, agentDefaults, now);
    }

    // A missing record reads as an empty one here, so tests that must prove a deletion look at the
    // defaults object directly.
    PropertyList::Dictionary record() const {
        return agentDefaults.dictionary(WallpaperKeepTracker::keepsKey).value_or(PropertyList::Dictionary{});
    }
    // Gives nullopt when the surface has no entry. An entry that exists is expected to have a
    // string id.
    std::optional<std::string> idAt(const std::string& key) const {
        // record() returns a new dictionary each time, so it is kept in a local for the iterator
        // to stay valid.
        auto r = record();
        auto it = r.find(key);
        if (it == r.end())
            return std::nullopt;
        return *it->second.dictionary()->at("id").string();
    }
    std::optional<Date> sinceAt(const std::string& key) const {
        auto r = record();
        auto it = r.find(key);
        if (it == r.end())
            return std::nullopt;
        return it->second.dictionary()->at("since").date();
    }
    // Holds the events since the test began, so an unchanged count after a later update means that
    // update sent nothing.
    std::vector<platform::analytics::TrackedEvent> replaced() const {
        return client->named(WallpaperKeepTracker::replacedEvent);
    }

    bool sharing = true;
    std::shared_ptr<WallpaperKeepTracker> tracker = std::make_shared<WallpaperKeepTracker>();
};

} // namespace

// The value is rounded in tenths: 4500 seconds is 1.25 hours, or 12.5 tenths, which becomes 13 and
// so 1.3. Rounding halves to even would give 1.2. For 170 seconds it is about 0.47 tenths, which
// becomes 0.
TEST(WallpaperKeepTrackerHours, RoundsToTheNearestTenthWithHalvesAwayFromZero) {
    struct Case {
        double seconds;
        double hours;
    };
    const Case cases[] = {
        {5400, 1.5},   // 90 minutes
        {4500, 1.3},   // 1.25 h: a half, rounded up
        {3240, 0.9},   // 54 minutes
        {170, 0.0},    // under three minutes
        {-4500, -1.3}, // a clock set back: the half goes away from zero
        {0, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_DOUBLE_EQ(WallpaperKeepTracker::keptHours(t0, t0.addingTimeInterval(c.seconds)), c.hours);
    }
}

// The event describes the wallpaper that leaves, while the record moves on to the one that
// arrives. Surfaces are compared one by one, so display 2 keeps its start time when display 1
// changes.
TEST_F(KeepTrackerTest, ReplacingOneDisplaysWallpaperAfterNinetyMinutesReportsItOnce) {
    update(individual({{1, queueOf({wallpaper("a", "shader")})}, {2, queueOf({wallpaper("b")})}}), t0);
    EXPECT_TRUE(replaced().empty()) << "the first sight of a wallpaper is no replacement";
    EXPECT_EQ(idAt(desktopKey(1)), "a");
    EXPECT_EQ(idAt(desktopKey(2)), "b");

    // The same wallpapers, paused: nothing sent, "since" kept.
    auto paused = individual({{1, queueOf({wallpaper("a", "shader")})}, {2, queueOf({wallpaper("b")})}});
    paused.playbackState = PlaybackState::paused;
    update(paused, t0.addingTimeInterval(600));
    EXPECT_TRUE(replaced().empty());
    EXPECT_EQ(sinceAt(desktopKey(1)), t0);

    const Date later = t0.addingTimeInterval(90 * 60);
    // Display 1 goes from "a" to "c" 5400 seconds after t0. The paused update at 600 seconds did
    // not restart the count, so the result is 1.5 hours.
    update(individual({{1, queueOf({wallpaper("c", "rive")})}, {2, queueOf({wallpaper("b")})}}), later);
    auto events = replaced();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_DOUBLE_EQ(events[0].eventProperties->at("kept_hours").get<double>(), 1.5);
    // The type comes from the stored entry for "a"; the new wallpaper is a rive.
    EXPECT_EQ(events[0].eventProperties->at("content_type"), "shader");
    EXPECT_EQ(idAt(desktopKey(1)), "c");
    EXPECT_EQ(sinceAt(desktopKey(1)), later);
    EXPECT_EQ(*record().at(desktopKey(1)).dictionary()->at("type").string(), "rive");
    EXPECT_EQ(sinceAt(desktopKey(2)), t0) << "the other display's entry stays as it was";
}

// Had the entry for "a" survived the time without sharing, the update at 7200 seconds would report
// it as kept for 2 hours.
TEST_F(KeepTrackerTest, SharingOffDeletesTheRecordAndSendsNothingUntilItIsOnAgain) {
    update(individual({{1, queueOf({wallpaper("a")})}}), t0, {1});
    // Makes sure there is a record to delete; without it the check after switching off would prove
    // nothing.
    ASSERT_TRUE(idAt(desktopKey(1)));

    sharing = false;
    update(individual({{1, queueOf({wallpaper("b")})}}), t0.addingTimeInterval(3600), {1});
    // Looks at the raw object because record() could not tell a removed key from an empty
    // dictionary.
    EXPECT_FALSE(agentDefaults.object(WallpaperKeepTracker::keepsKey));
    EXPECT_TRUE(replaced().empty());

    sharing = true;
    const Date back = t0.addingTimeInterval(7200);
    update(individual({{1, queueOf({wallpaper("c")})}}), back, {1});
    EXPECT_TRUE(replaced().empty()) << "after the deletion the wallpaper is seen for the first time";
    EXPECT_EQ(sinceAt(desktopKey(1)), back);
}

// A replacement needs the same key before and after. Going from per-display keys to "desktops"
// leaves no key in common, so the old entries are dropped silently and "m" starts as new.
TEST_F(KeepTrackerTest, SwitchingModesDropsTheOtherModesEntriesWithoutEvents) {
    update(individual({{1, queueOf({wallpaper("a")})}, {2, queueOf({wallpaper("b")})}}), t0);
    update(mirrored(queueOf({wallpaper("m")})), t0.addingTimeInterval(3600));
    EXPECT_TRUE(replaced().empty());
    EXPECT_EQ(record().size(), 1u);
    EXPECT_EQ(idAt("desktops"), "m");

    update(individual({{1, queueOf({wallpaper("a")})}, {2, queueOf({wallpaper("b")})}}),
           t0.addingTimeInterval(7200));
    // Coming back to "a" and "b" is a first sight again, since their earlier entries went with the
    // first switch.
    EXPECT_TRUE(replaced().empty());
    EXPECT_FALSE(idAt("desktops"));
    EXPECT_EQ(idAt(desktopKey(1)), "a");
}

// An entry lasts only while its surface has a wallpaper of its own to track. Each part below takes
// that away in a different manner, and the entry is absent without any event being sent.
TEST_F(KeepTrackerTest, FollowersExcludedDisplaysAndPlaylistsAreNotTracked) {
    // Display 2 follows display 1's desktop: only display 1's surface has an entry.
    auto following = individual({{1, queueOf({wallpaper("a")})}, {2, queueOf({wallpaper("own")})}});
    following.surfaces.desktopSameAs[displayID(2)] = displayID(1);
    // Planted beforehand so that the update has to remove display 2's entry, not merely avoid
    // creating one.
    agentDefaults.set(
        PropertyList::Dictionary{{desktopKey(2), PropertyList::Dictionary{{"id", "own"}, {"since", t0}}}},
        WallpaperKeepTracker::keepsKey);
    update(following, t0);
    EXPECT_EQ(idAt(desktopKey(1)), "a");
    EXPECT_FALSE(idAt(desktopKey(2)));

    // Mirrored, with display 1 excluded and display 2 enabled: the mirrored queue is tracked; with
    // both excluded no display picks it and the entry goes.
    auto shared = mirrored(queueOf({wallpaper("m")}));
    shared.surfaces.excludedDisplays = {displayID(1)};
    // One enabled display is enough to keep the shared queue tracked.
    update(shared, t0);
    EXPECT_EQ(idAt("desktops"), "m");
    shared.surfaces.excludedDisplays = {displayID(1), displayID(2)};
    update(shared, t0.addingTimeInterval(60));
    EXPECT_FALSE(idAt("desktops"));

    // A playlist's rotation never counts as a replacement.
    auto playlist = mirrored(queueOf({wallpaper("p1"), wallpaper("p2")}));
    // Having a source playlist is what marks the queue; the id is just some UUID and names no
    // display.
    playlist.mirrored.sourcePlaylistId = displayID(99);
    update(playlist, t0.addingTimeInterval(120));
    // The current item changes from "p1" to "p2" here, which in a queue without a playlist would
    // count as a new wallpaper.
    playlist.mirrored.index = 1;
    update(playlist, t0.addingTimeInterval(4000));
    EXPECT_FALSE(idAt("desktops"));
    // Covers every update so far in this test, including the switch from individual to mirrored.
    EXPECT_TRUE(replaced().empty());

    // A queue whose index is outside its items has no current wallpaper.
    update(mirrored(queueOf({wallpaper("x")}, 3)), t0.addingTimeInterval(5000));
    EXPECT_FALSE(idAt("desktops"));
}

// An empty display list is not treated as every surface having gone. The entry for "m" stays with
// its start time, although the configuration already names "n".
TEST_F(KeepTrackerTest, NoDisplaysLeavesTheRecordUntouched) {
    update(mirrored(queueOf({wallpaper("m")})), t0);
    auto before = record();
    update(mirrored(queueOf({wallpaper("n")})), t0.addingTimeInterval(3600), {});
    EXPECT_EQ(record(), before);
    EXPECT_TRUE(replaced().empty());
}

TEST_F(KeepTrackerTest, IncompleteAndMalformedEntries) {
    // A missing "type" reports "unknown"; a missing "since" replaces without an event.
    agentDefaults.set(
        PropertyList::Dictionary{
            {"desktops", PropertyList::Dictionary{{"id", "old"}, {"since", t0}}},
        },
        WallpaperKeepTracker::keepsKey);
    // The id differs and the start time is known, so an event goes out: 7200 seconds give 2.0
    // hours.
    update(mirrored(queueOf({wallpaper("new")})), t0.addingTimeInterval(7200));
    ASSERT_EQ(replaced().size(), 1u);
    EXPECT_EQ(replaced()[0].eventProperties->at("content_type"), "unknown");
    EXPECT_DOUBLE_EQ(replaced()[0].eventProperties->at("kept_hours").get<double>(), 2.0);

    agentDefaults.set(
        PropertyList::Dictionary{{"desktops", PropertyList::Dictionary{{"id", "old"}, {"type", "video"}}}},
        WallpaperKeepTracker::keepsKey);
    // Without a start time no duration can be worked out, but the entry is still replaced by the
    // new wallpaper.
    update(mirrored(queueOf({wallpaper("new")})), t0.addingTimeInterval(9000));
    EXPECT_EQ(replaced().size(), 1u);
    EXPECT_EQ(idAt("desktops"), "new");

    // One entry that is not a dictionary makes the whole record read as empty: no event.
    agentDefaults.set(
        PropertyList::Dictionary{{"desktops", PropertyList::Dictionary{{"id", "old"}, {"since", t0}}},
                                 {desktopKey(5), "broken"}},
        WallpaperKeepTracker::keepsKey);
    // The "desktops" entry alone would have produced an event with 2.5 hours. Since the record
    // reads as empty, "new" is a first sight, its time starts at this update, and the broken entry
    // is gone after the rewrite.
    update(mirrored(queueOf({wallpaper("new")})), t0.addingTimeInterval(9000));
    EXPECT_EQ(replaced().size(), 1u);
    EXPECT_EQ(record().size(), 1u);
    EXPECT_EQ(sinceAt("desktops"), t0.addingTimeInterval(9000));
}

// Uses its own tracker, which takes its time from the manual clock and its updates from the
// manager. It shares agentDefaults with the fixture, so the same helpers read its record.
TEST_F(KeepTrackerTest, StartFollowsThePlayerManagersConfigurationOnTheMainExecutor) {
    platform::foundation::UserDefaults suite("test.players", folder.path() / "players.plist");
    PlaybackStore store(suite);
    store.save(individual({{1, queueOf({wallpaper("a", "threejs")})}}));
    auto screen = std::make_shared<DisplayScreen>();
    screen->uuid = displayID(1);
    screen->width = screen->height = 100;
    std::vector<ScreenRef> screens{screen};
    // The callback refers to the local screens vector, which therefore has to outlive the manager.
    auto manager = PlayerManager::make(store, false, [&] { return screens; });

    platform::core::ManualClock clock;
    auto started = std::make_shared<WallpaperKeepTracker>(agentDefaults, &clock);
    started->isSharingUsageData = [] { return true; };
    started->start(manager);
    started->start(manager); // a second start changes nothing
    EXPECT_FALSE(agentDefaults.object(WallpaperKeepTracker::keepsKey))
        << "delivered later, on the main executor";
    // Starting also delivers the configuration the manager already holds, so "a" is recorded
    // before anything is committed.
    platform::core::MainExecutor::shared().runUntilIdle();
    ASSERT_EQ(idAt(desktopKey(1)), "a");

    clock.advance(std::chrono::minutes(90));
    manager->commit(individual({{1, queueOf({wallpaper("b")})}}));
    // The commit's change reaches the tracker through the executor, so it has to be drained before
    // the events are counted.
    platform::core::MainExecutor::shared().runUntilIdle();
    ASSERT_EQ(replaced().size(), 1u);
    EXPECT_DOUBLE_EQ(replaced()[0].eventProperties->at("kept_hours").get<double>(), 1.5);
    EXPECT_EQ(replaced()[0].eventProperties->at("content_type"), "threejs");

    // The subscription holds the tracker weakly: once it is gone, changes do nothing.
    started.reset();
    manager->commit(individual({{1, queueOf({wallpaper("c")})}}));
    platform::core::MainExecutor::shared().runUntilIdle();
    // The record still names "b", which shows that the commit of "c" reached no tracker.
    EXPECT_EQ(idAt(desktopKey(1)), "b");
    manager.reset();
    // Runs what is still queued while the locals it may refer to exist, and leaves the shared
    // executor empty for the next test.
    platform::core::MainExecutor::shared().runUntilIdle();
}
