/*
 * Exercises how lists of interaction names are kept for scenes in user defaults, how changes are
 * announced, and how they become capabilities. A change queues its notification on the shared main
 * executor, so the count the fixture keeps means something only after drained() has run that
 * queue. Tests look at the store in two ways: through Library, which leaves out entries it can't
 * read, and raw through stored(), which shows exactly what was written. The last test leaves the
 * store alone and varies the system version and the available scene runtimes to see which cloud
 * records are accepted.
 */
#include "LibraryFixtures.hpp"

#include "Platform/cloud/Record.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/foundation/NotificationCenter.hpp"
#include "Platform/foundation/UserDefaults.hpp"

namespace marivolt::testing {
namespace {

using platform::foundation::PropertyList;
using Names = std::vector<std::string>;

// Gives a test its own defaults store and an observer that counts change notifications. The
// executor and the notification center are shared by the whole process, so the constructor and
// destructor keep one test's posts out of the next one's count.
class SceneInteractionsTest : public LibraryTest {
protected:
    SceneInteractionsTest() {
        // Runs whatever earlier work is still queued before the observer exists; a late post from
        // it would otherwise be counted here.
        platform::core::MainExecutor::shared().runUntilIdle();
        token_ = platform::foundation::NotificationCenter::defaultCenter().addObserver(
            Library::sceneInteractionsDidChange, std::nullopt, nullptr, [this](const auto&) { ++posted_; });
    }
    ~SceneInteractionsTest() override {
        // The observer's lambda holds `this`, so it has to be gone before the fixture is.
        platform::foundation::NotificationCenter::defaultCenter().removeObserver(token_);
    }
    // Runs the main executor's queue and gives the number of notifications since the last call.
    int drained() {
        platform::core::MainExecutor::shared().runUntilIdle();
        return std::exchange(posted_, 0);
    }
    // The raw value under the key, which tells "no key at all" (nullopt) from "an empty
    // dictionary", where Library's reader gives nullopt for a scene in both cases.
    std::optional<PropertyList> stored() { return defaults_.object(Library::sceneInteractionsKey); }

    // Backed by a file in the test's temporary folder, so real preferences are neither read nor
    // changed.
    platform::foundation::UserDefaults defaults_{"interactions-tests", temporary_ / "interactions.plist"};
    platform::foundation::NotificationObserverToken token_;
    int posted_ = 0;
};

TEST_F(SceneInteractionsTest, ChangesWriteAndPostOnALaterTurnOnly) {
    // Nothing to remove: no write, no notification.
    Library::setSceneInteractions(Names{}, "scene-a", &defaults_);
    Library::setSceneInteractions(std::nullopt, "scene-a", &defaults_);
    EXPECT_FALSE(stored());
    EXPECT_EQ(drained(), 0);

    Library::setSceneInteractions(Names{"cursor", "sound"}, "scene-a", &defaults_);
    EXPECT_EQ(posted_, 0); // not from within the call
    // Setting the same list again adds no notification: two calls, one post in the count below.
    Library::setSceneInteractions(Names{"cursor", "sound"}, "scene-a", &defaults_);
    EXPECT_EQ(drained(), 1);
    EXPECT_EQ(Library::sceneInteractions("scene-a", &defaults_), (Names{"cursor", "sound"}));

    // Another order is a change; an empty list removes the entry.
    Library::setSceneInteractions(Names{"sound", "cursor"}, "scene-a", &defaults_);
    EXPECT_EQ(drained(), 1);
    Library::setSceneInteractions(Names{}, "scene-a", &defaults_);
    EXPECT_EQ(drained(), 1);
    // Removing the last entry leaves an empty dictionary under the key, not a missing key as
    // before the first write.
    EXPECT_FALSE(Library::sceneInteractions("scene-a", &defaults_));
    EXPECT_EQ(stored(), PropertyList(PropertyList::Dictionary{}));
}

// One entry of another type costs only itself: the others read and survive the next write.
TEST_F(SceneInteractionsTest, BadEntryCostsOnlyItself) {
    // One readable entry beside two bad ones: a number instead of an array, and an array in which
    // one element is no string.
    defaults_.set(PropertyList(PropertyList::Dictionary{
                      {"scene-good", PropertyList(PropertyList::Array{"click"})},
                      {"scene-number", PropertyList(std::int64_t(5))},
                      {"scene-mixed", PropertyList(PropertyList::Array{"time", std::int64_t(1)})}}),
                  Library::sceneInteractionsKey);
    EXPECT_EQ(Library::sceneInteractions("scene-good", &defaults_), Names{"click"});
    EXPECT_FALSE(Library::sceneInteractions("scene-number", &defaults_));
    // One wrong element discards the whole list; "time" alone is not returned.
    EXPECT_FALSE(Library::sceneInteractions("scene-mixed", &defaults_));

    // The write keeps the entries that could be read and drops the others: "scene-good" stays,
    // "scene-number" and "scene-mixed" are gone from the store afterwards.
    Library::setSceneInteractions(Names{"time"}, "scene-new", &defaults_);
    EXPECT_EQ(stored(), PropertyList(PropertyList::Dictionary{
                            {"scene-good", PropertyList(PropertyList::Array{"click"})},
                            {"scene-new", PropertyList(PropertyList::Array{"time"})}}));

    // A store that is no dictionary reads as empty.
    defaults_.set(PropertyList(std::string("junk")), Library::sceneInteractionsKey);
    EXPECT_FALSE(Library::sceneInteractions("scene-good", &defaults_));
    EXPECT_TRUE(Library::sceneCapabilitiesByID(&defaults_).empty());
}

// Four entries go in and two come out. "scene-b" holds just a name that gives no capability, and
// "video-c" is left out as well, so a caller must expect identifiers to be absent from the map
// instead of finding them with an empty value.
TEST_F(SceneInteractionsTest, CapabilitiesOfSceneIdentifiersWithSomething) {
    Library::setSceneInteractions(Names{"cursor", "time"}, "scene-a", &defaults_);
    Library::setSceneInteractions(Names{"unknown"}, "scene-b", &defaults_);
    Library::setSceneInteractions(Names{"sound"}, "video-c", &defaults_);
    Library::setSceneInteractions(Names{"liveInfo"}, "scene-d", &defaults_);
    const auto byID = Library::sceneCapabilitiesByID(&defaults_);
    EXPECT_EQ(byID.size(), 2u);
    // The two names of one scene are combined into a single set of flags.
    EXPECT_EQ(byID.at("scene-a"), SceneCapabilities::interactive | SceneCapabilities::daylight);
    EXPECT_EQ(byID.at("scene-d"), SceneCapabilities::liveInfo);
    // The writes above queued their posts; they run here, while the observer they reach still
    // exists.
    drained();
}

// A scene record needs both a new enough system and a runtime: 25 with the shader runtime fails on
// the version, 26 without a runtime fails on the runtime, 26 and 27 with it pass. A video record
// passes in all four rows and a record of another type in none.
TEST_F(SceneInteractionsTest, SupportedRecordsFollowTheSystemAndTheRuntimes) {
    const SceneSupport::Availability shader({"shader"}), none({});
    auto video = platform::cloud::Record::make("Marivolt");
    auto scene = platform::cloud::Record::make("MarivoltScene");
    auto other = platform::cloud::Record::make("Catalog");
    struct Case {
        std::int64_t system;
        const SceneSupport::Availability* availability;
        bool scenes;
    } cases[] = {{25, &shader, false}, {26, &shader, true}, {26, &none, false}, {27, &shader, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.system);
        // Lasts for one pass of the loop; the override ends with the scope, so no row sees another
        // row's version.
        platform::system::OperatingSystemVersion::ScopedOverride system{{c.system, 0, 0}};
        EXPECT_TRUE(Library::makeSupported(video, c.availability));
        EXPECT_EQ(Library::makeSupported(scene, c.availability).has_value(), c.scenes);
        EXPECT_FALSE(Library::makeSupported(other, c.availability));
    }
}

} // namespace
} // namespace marivolt::testing
