/*
 * Checks that playback speeds stay between 0.5 and 1.5, that anything else falls back to 1.0, and
 * that the stored map holds only speeds other than 1.0. The fixture gives each test its own
 * defaults file in a temporary folder. Tests change speeds through the preferences object, then
 * read the raw domain to see what was really stored, or write raw maps to see how they are read.
 * Change notices travel through the main executor, so tests that wait for one must drain it first.
 */
#include "Marivolt/PlayerManager/PlaybackSpeed.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/foundation/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace marivolt;
using Map = PlaybackSpeedPreferences::Map;
using platform::foundation::PropertyList;

namespace {

class PlaybackSpeedTest : public ::testing::Test {
protected:
    PlaybackSpeedTest() : suite("test.speeds", folder.path() / "test.speeds.plist") {}
    // Runs work still queued while suite and folder exist; members are destroyed only after this
    // body.
    ~PlaybackSpeedTest() override { platform::core::MainExecutor::shared().runUntilIdle(); }

    // Reads the domain directly, so it shows entries that the preferences object would filter out.
    // A missing key gives an empty map.
    Map storedMap() const {
        Map map;
        const auto domain = suite.persistentDomain();
        const auto found = domain.find("playbackSpeeds");
        if (found == domain.end())
            return map;
        for (const auto& [id, value] : *found->second.dictionary())
            map[id] = *value.real();
        return map;
    }
    // Bypasses setSpeed, so values it would refuse, such as 1.7, can reach the store.
    void storeRaw(const Map& map) {
        PropertyList::Dictionary dictionary;
        for (const auto& [id, speed] : map)
            dictionary.emplace(id, PropertyList(speed));
        suite.set(PropertyList(dictionary), "playbackSpeeds");
    }

    // Must stay declared before suite, whose file path is built from it during construction.
    platform::foundation::TemporaryDirectory folder;
    platform::foundation::UserDefaults suite;
};

} // namespace

TEST(PlaybackSpeed, ClampedKeepsSpeedsInRangeAndTurnsTheRestIntoNormal) {
    // Both limits are inclusive, and a value past one goes to 1.0, not to the nearest limit: 1.6
    // gives 1.0, not 1.5.
    const std::vector<std::pair<double, double>> cases = {
        {0.5, 0.5},
        {1.5, 1.5},
        {0.75, 0.75},
        {1.6, 1.0},
        {0.4, 1.0},
        {2.0, 1.0},
        {-1.0, 1.0},
        {std::numeric_limits<double>::quiet_NaN(), 1.0},
        {std::numeric_limits<double>::infinity(), 1.0},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(PlaybackSpeed::clamped(in), out) << in;
}

TEST(PlaybackSpeed, LabelFollowsTheLocale) {
    EXPECT_EQ(PlaybackSpeed::label(1.25, platform::foundation::Locale("en_US")), "1.25\u00D7");
    EXPECT_EQ(PlaybackSpeed::label(1.0, platform::foundation::Locale("en_US")), "1\u00D7");
    EXPECT_EQ(PlaybackSpeed::label(0.75, platform::foundation::Locale("de_DE")), "0,75\u00D7");
    // 3.0 is out of range, so the label shows the normal speed.
    EXPECT_EQ(PlaybackSpeed::label(3.0, platform::foundation::Locale("en_US")), "1\u00D7");
}

TEST_F(PlaybackSpeedTest, NormalSpeedIsNeverStoredAndOutOfRangeSpeedsRemoveTheEntry) {
    auto speeds = PlaybackSpeedPreferences::make(suite);
    EXPECT_EQ(speeds->speed("a"), 1.0);
    speeds->setSpeed(1.25, "a");
    EXPECT_EQ(speeds->speed("a"), 1.25);
    EXPECT_EQ(storedMap(), (Map{{"a", 1.25}}));
    speeds->setSpeed(1.0, "a");
    EXPECT_TRUE(storedMap().empty());

    for (double bad : {2.0, 0.4, std::nan(""), std::numeric_limits<double>::infinity()}) {
        // A valid entry is stored first, so the checks fail if the bad speed is merely ignored
        // instead of removing it.
        speeds->setSpeed(0.75, "b");
        speeds->setSpeed(bad, "b");
        EXPECT_EQ(speeds->speed("b"), 1.0) << bad;
        EXPECT_FALSE(storedMap().count("b")) << bad;
    }
    speeds->setSpeed(0.5, "low");
    speeds->setSpeed(1.5, "high");
    EXPECT_EQ(storedMap(), (Map{{"high", 1.5}, {"low", 0.5}}));
}

TEST_F(PlaybackSpeedTest, ABrokenStoredMapIsCleanedOnReadAndWrittenBackCleanOnTheNextChange) {
    storeRaw({{"a", 1.0}, {"b", 1.7}, {"c", 0.75}});
    auto speeds = PlaybackSpeedPreferences::make(suite);
    // 1.0 is dropped as the normal speed and 1.7 as out of range, which leaves only c.
    EXPECT_EQ(speeds->values.get(), (Map{{"c", 0.75}}));
    speeds->setSpeed(1.25, "d");
    EXPECT_EQ(storedMap(), (Map{{"c", 0.75}, {"d", 1.25}}));
}

TEST_F(PlaybackSpeedTest, TheSpeedInForceNeitherPublishesNorWrites) {
    auto speeds = PlaybackSpeedPreferences::make(suite);
    speeds->setSpeed(1.25, "a");
    int published = 0, writes = 0;
    // Skips the current map delivered on subscribing, so only later changes are counted.
    auto subscription = speeds->values.publisher().dropFirst(1).sink([&](const Map&) { ++published; });
    auto observation = suite.observe({"playbackSpeeds"}, [&](const auto&) { ++writes; });
    speeds->setSpeed(1.25, "a");
    // An id without an entry already reads as 1.0, so this changes nothing.
    speeds->setSpeed(1.0, "never-set");
    EXPECT_EQ(published, 0);
    EXPECT_EQ(writes, 0);
}

TEST_F(PlaybackSpeedTest, AWriteByAnotherInstanceReachesValuesOnTheMainExecutor) {
    auto ours = PlaybackSpeedPreferences::make(suite);
    // A separate defaults object over the same file, so the change can reach ours only through the
    // store.
    auto theirs =
        PlaybackSpeedPreferences::make(platform::foundation::UserDefaults("test.speeds", suite.file()));
    int published = 0;
    auto subscription = ours->values.publisher().dropFirst(1).sink([&](const Map&) { ++published; });
    theirs->setSpeed(0.75, "w");
    platform::core::MainExecutor::shared().runUntilIdle();
    EXPECT_EQ(ours->speed("w"), 0.75);
    EXPECT_EQ(published, 1);

    // Entries that cleaning drops leave the published map alone.
    storeRaw({{"w", 0.75}, {"x", 9.0}});
    // Without x the map is still w at 0.75, equal to the one already published, so the count stays
    // at 1.
    platform::core::MainExecutor::shared().runUntilIdle();
    EXPECT_EQ(published, 1);
}
