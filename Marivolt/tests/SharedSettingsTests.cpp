/*
 * Checks how typed preference keys read, store and publish values, using a defaults suite in a
 * temporary folder. The keys in settings and the raw calls on suite reach the same stored values,
 * so a test can write through one side and inspect the other. Defaults are registered rather than
 * saved, which the fixture's list of changed keys confirms by staying empty. The last test leaves
 * the suite aside and checks the JSON record of the playlists store.
 */
#include "Marivolt/AgentControl/SharedSettings.hpp"
#include "Marivolt/Model/PlaylistsStore.hpp"
#include "ModelFixtures.hpp"
#include "StoreFixtures.hpp"

#include <gtest/gtest.h>

namespace marivolt::testing {
namespace {

class SharedSettingsTest : public SuiteTest {
protected:
    // The base class part is built first, so suite and its change observer already exist when
    // settings is constructed. A default saved at that point would show up in written.
    SharedSettings settings{suite};
};

TEST_F(SharedSettingsTest, FreshSuiteReadsTheDefaults) {
    struct BoolCase {
        const PreferenceKey<bool>& key;
        bool expected;
    } bools[] = {
        {settings.scenesReactToClicks(), true},
        {settings.scenesReactToSound(), true},
        {settings.enableAerialCreation(), true},
        {settings.shareUsageData(), true},
        {settings.pauseDesktopOnBattery(), false},
        {settings.pauseDesktopInLowPowerMode(), false},
        {settings.forceLegacyAerials(), false},
        {settings.daemonConnected(), false},
        {settings.wallpaperRendererAwaitingApproval(), false},
    };
    for (const auto& c : bools) {
        EXPECT_EQ(c.key.get(), c.expected) << c.key.name();
        EXPECT_EQ(suite.object(c.key.name()), PropertyList(c.expected)) << c.key.name() << " registered";
    }
    EXPECT_EQ(settings.activeWallpaperPath().get(), ActiveWallpaperPath::classic);
    EXPECT_EQ(settings.wallpaperPathPreference().get(), "automatic");
    EXPECT_TRUE(settings.playbackSpeeds().get().empty());
    EXPECT_TRUE(settings.wallpaperDisplaysChangedInSystemSettings().get().empty());
    EXPECT_EQ(settings.wallpaperClassicPathReason().get(), std::nullopt);
    EXPECT_FALSE(suite.object("wallpaperClassicPathReason")) << "optional keys register nothing";
    EXPECT_EQ(settings.wallpaperHelperStoodDownAt().get(), 0.0);
    EXPECT_EQ(suite.object("wallpaperHelperStoodDownAt"), PropertyList(0.0));
    EXPECT_TRUE(written.empty());
}

TEST_F(SharedSettingsTest, StoredFormsAndUnreadableValues) {
    struct Case {
        const char* raw;
        ActiveWallpaperPath expected;
    } paths[] = {{"extension", ActiveWallpaperPath::extension},
                 {"classic", ActiveWallpaperPath::classic},
                 {"Extension", ActiveWallpaperPath::classic},
                 {"", ActiveWallpaperPath::classic}};
    // Text is matched exactly: "Extension" with a capital E and the empty string both fall back to
    // classic.
    for (const auto& c : paths) {
        suite.set(PropertyList(c.raw), "activeWallpaperPath");
        EXPECT_EQ(settings.activeWallpaperPath().get(), c.expected) << c.raw;
    }
    settings.activeWallpaperPath().set(ActiveWallpaperPath::extension);
    EXPECT_EQ(suite.object("activeWallpaperPath"), PropertyList("extension"));

    settings.playbackSpeeds().set({{"w1", 1.5}});
    EXPECT_EQ(suite.object("playbackSpeeds"),
              PropertyList(PropertyList::Dictionary{{"w1", PropertyList(1.5)}}));
    // The one entry holds text where a number is expected, so get() gives an empty map. Reading
    // does not repair or remove the stored dictionary.
    suite.set(PropertyList(PropertyList::Dictionary{{"w1", PropertyList("fast")}}), "playbackSpeeds");
    EXPECT_TRUE(settings.playbackSpeeds().get().empty()) << "a wrong type reads as the default";
    EXPECT_EQ(suite.object("playbackSpeeds")->dictionary()->size(), 1u) << "and stays until the next write";

    settings.clientInfo().set(pelwarn::Bundle::Info("com.pelwarn.MarivoltWallpaper", "3.2", "812"));
    // The value is kept as JSON text, not as a dictionary, so this comparison also pins the field
    // order id, version, build.
    EXPECT_EQ(suite.object("clientInfo"),
              PropertyList(R"({"id":"com.pelwarn.MarivoltWallpaper","version":"3.2","build":"812"})"));
    EXPECT_EQ(settings.clientInfo().get()->build, "812");
    // Text that does not parse reads as an absent value; get() does not throw.
    suite.set(PropertyList("{not json"), "clientInfo");
    EXPECT_EQ(settings.clientInfo().get(), std::nullopt);

    settings.wallpaperClassicPathReason().set("extension crashed");
    EXPECT_EQ(suite.object("wallpaperClassicPathReason"), PropertyList("extension crashed"));
    settings.wallpaperClassicPathReason().set(std::nullopt);
    EXPECT_FALSE(suite.persistentDomain().count("wallpaperClassicPathReason")) << "nil removes the entry";
}

TEST_F(SharedSettingsTest, KeyPublishersReportChanges) {
    std::vector<ActiveWallpaperPath> seen;
    // With false, no initial value arrives: seen starts with extension, not with the classic
    // default. The list is checked without drainMain(), so delivery has to happen inside set() and
    // removeObject(). Removal reports the default again, hence classic as the second entry.
    auto subscription = settings.activeWallpaperPath().publisher(false).sink(
        [&](const ActiveWallpaperPath& path) { seen.push_back(path); });
    settings.activeWallpaperPath().set(ActiveWallpaperPath::extension);
    suite.removeObject("activeWallpaperPath");
    EXPECT_EQ(seen, (std::vector<ActiveWallpaperPath>{ActiveWallpaperPath::extension,
                                                      ActiveWallpaperPath::classic}));
}

TEST(PlaylistsStoreRecordTest, EmptyListRoundTripsAndTheKeyIsRequired) {
    const Json json = PlaylistsStore{}.toJSON();
    // An empty list still writes its key, because fromJSON rejects an object without it.
    EXPECT_EQ(text(json), R"({"playlists":[]})");
    EXPECT_EQ(PlaylistsStore::fromJSON(json), PlaylistsStore{});
    EXPECT_THROW(PlaylistsStore::fromJSON(parse("{}")), platform::foundation::JsonError);
}

} // namespace
} // namespace marivolt::testing
