// What each tile's screen picture shows, worked out from the row's fields: displays not in use,
// hover dimming and rings, the Still badges, the Lock Screen corner and its sizes, custom stills
// (real files in the still-images folder), and the surface card's texts and border.
#include "DisplayFixtures.hpp"

#include "Marivolt/DisplaySettingsScreen/SurfaceCard.hpp"
#include "Marivolt/DisplaySettingsScreen/SurfaceThumbnail.hpp"

// The configuration's records name a member `slots`, which Qt's keyword macro would rewrite.
#ifdef slots
#undef slots
#endif

namespace marivolt::displaysettings::testing {
namespace {

using namespace platform::declarative;
using View = DisplayArrangementView;
using Corner = View::LockScreenCorner;

// Tests edit `configuration` first and then call `row()`, which hands it to a new view; after a
// later edit they call `row()` again instead of reusing the earlier view. The picture is worked
// out by `model()`, so fields set on the view between the two calls, such as the hovered surface
// or Reduce Motion, count as well.
class DisplayTilesTest : public DisplayTest {
public:
    PlayerConfiguration configuration;

    DisplayTilesTest() {
        configuration.mode = DisplayMode::individual;
        // Each display gets a queue with its own letter, so a title such as "Title b0" shows which
        // display's queue a picture was resolved from.
        configuration.individual[displayID(1)] = queueOf(2, "a");
        configuration.individual[displayID(2)] = queueOf(2, "b");
    }

    // Passing false selects the classic path, which has no Lock Screen corner and shows no custom
    // stills.
    View row(bool lockScreenOptions = true) const {
        View v;
        v.screens = {display(1, "Studio", 0), display(2, "Side", 1920)};
        v.configuration = configuration;
        v.lockScreenOptions = lockScreenOptions;
        return v;
    }
    // `n` counts from 1, like the numbers given to `displayID`, so display 1 is `screens[0]`. The
    // index is not range checked: `n` must be 1 or 2 here.
    View::ScreenPicture model(const View& v, int n, double width = 131.56) const {
        return v.screenPictureModel(v.screens[std::size_t(n - 1)], width);
    }
};

TEST_F(DisplayTilesTest, DisplaysNotInUseShowThePlaceholder) {
    configuration.surfaces.excludedDisplays = {displayID(1)};
    auto v = row();
    // This set is keyed by the UUID string, while `excludedDisplays` holds the display IDs
    // themselves.
    v.changedInSystemSettings = {displayID(2).uuidString()};
    // Display 2 is hovered so that display 1 would be dimmed if it were in use. The opacity of 1
    // expected below therefore shows that placeholders stay out of hover dimming.
    v.hoveredSurface = SurfaceID::desktop(displayID(2));
    struct Case {
        int display;
        bool excludedToo;
        std::string label;
        bool changed;
    };
    for (const auto& c : std::vector<Case>{{1, false, "Studio, not using Marivolt", false},
                                           {2, false, "Side, changed in System Settings", true}}) {
        const auto p = model(v, c.display);
        EXPECT_FALSE(p.inUse);
        EXPECT_EQ(p.accessibilityLabel, c.label);
        EXPECT_EQ(p.changedInSystemSettings, c.changed);
        EXPECT_EQ(p.corner, Corner::none);
        EXPECT_FALSE(p.desktopBadge);
        EXPECT_EQ(p.desktopOpacity, 1);
    }
    // Changed in System Settings wins over excluded.
    v.changedInSystemSettings.insert(displayID(1).uuidString());
    EXPECT_EQ(model(v, 1).accessibilityLabel, "Studio, changed in System Settings");
}

TEST_F(DisplayTilesTest, HoveringACardDimsEveryOtherPictureAndRingsItsOwn) {
    auto v = row();
    v.hoveredSurface = SurfaceID::desktop(displayID(1));
    const auto first = model(v, 1), second = model(v, 2);
    EXPECT_EQ(first.desktopOpacity, 1);
    EXPECT_TRUE(first.desktopRinged);
    EXPECT_EQ(second.desktopOpacity, 0.35);
    EXPECT_FALSE(second.desktopRinged);
    EXPECT_EQ(first.desktopItem->title, "Title a0");
    EXPECT_EQ(second.desktopItem->title, "Title b0");

    // All desktops in the mirrored mode rings every picture in use.
    configuration.mode = DisplayMode::mirrored;
    configuration.mirrored = queueOf(1, "m");
    // A second row is built because `v` was filled while the mode was still individual.
    auto mirrored = row();
    // In mirrored mode one surface stands for both desktops, so neither picture counts as "other"
    // and neither drops to 0.35.
    mirrored.hoveredSurface = SurfaceID::desktops();
    for (int n : {1, 2}) {
        EXPECT_TRUE(model(mirrored, n).desktopRinged) << n;
        EXPECT_EQ(model(mirrored, n).desktopOpacity, 1) << n;
    }
    // Nothing hovered: nothing dimmed, nothing ringed.
    const auto rest = model(row(), 2);
    EXPECT_EQ(rest.desktopOpacity, 1);
    EXPECT_FALSE(rest.desktopRinged);
}

TEST_F(DisplayTilesTest, StillBadgesAndTheLockScreenCorner) {
    struct Case {
        const char* what;
        // Applied to the fixture's configuration before the row is built; Reduce Motion is set on
        // the view instead, since it isn't part of the configuration.
        std::function<void(PlayerConfiguration&)> edit;
        bool lockScreenOptions, reduceMotion;
        double width;
        std::optional<std::string> desktopBadge;
        Corner corner;
        // Compared only when the corner is `sameAsDesktop`; in the other cases the value is a
        // filler.
        bool compact;
        std::optional<std::string> lockBadge;
    };
    const auto none = [](PlayerConfiguration&) {};
    // Widths 109 and 110 pin both sides of the limit at which the same-as-desktop badge gains its
    // word. In the two `inset` cases the halves differ for different reasons: first only the
    // desktop slot is Still, then the Lock Screen has a queue of its own, which keeps it apart
    // even though Reduce Motion makes both Still.
    const std::vector<Case> cases{
        {"animated, Lock Screen follows the desktop", none, true, false, 131.56, std::nullopt, Corner::sameAsDesktop,
         false, std::nullopt},
        {"same badge at 109 points is the glyph alone", none, true, false, 109, std::nullopt, Corner::sameAsDesktop,
         true, std::nullopt},
        {"same badge at 110 points has the word", none, true, false, 110, std::nullopt, Corner::sameAsDesktop, false,
         std::nullopt},
        {"Reduce Motion: Still everywhere, the same decision kept", none, true, true, 131.56, "Still",
         Corner::sameAsDesktop, false, std::nullopt},
        {"a desktop set to Still without a custom image",
         [](PlayerConfiguration& c) {
             c.surfaces.slots[SlotKey{displayID(1), SlotRole::desktop}] = SlotSettings{false, std::nullopt};
         },
         true, false, 131.56, "Still", Corner::inset, false, std::nullopt},
        {"a Lock Screen of its own under Reduce Motion",
         [](PlayerConfiguration& c) { c.surfaces.lockScreens[displayID(1)] = queueOf(1, "l"); }, true, true, 131.56, "Still",
         Corner::inset, false, "Still"},
        {"the classic path has no corner", none, false, true, 131.56, "Still", Corner::none, false, std::nullopt},
    };
    for (const auto& c : cases) {
        // The edits change the shared fixture member, so each case must put it back or the next
        // would start from its leftovers. The checks are `EXPECT`, not `ASSERT`, so a failed one
        // still reaches the restore.
        auto saved = configuration;
        c.edit(configuration);
        auto v = row(c.lockScreenOptions);
        v.reduceMotion = c.reduceMotion;
        const auto p = model(v, 1, c.width);
        EXPECT_EQ(p.desktopBadge, c.desktopBadge) << c.what;
        EXPECT_EQ(p.corner, c.corner) << c.what;
        if (c.corner == Corner::sameAsDesktop) {
            EXPECT_EQ(p.compactSameBadge, c.compact) << c.what;
        }
        EXPECT_EQ(p.lockScreenBadge, c.lockBadge) << c.what;
        configuration = saved;
    }
}

TEST_F(DisplayTilesTest, CustomStillsComeFromExistingFilesOnly) {
    connect(2);
    start();
    const auto desktopStill = storeStill(displayID(1), SlotRole::desktop, {200, 30, 30, 255});
    // The slot keeps the value `storeStill` returned, which is a bare file name: the check below
    // compares it with the last part of the resolved path.
    configuration.surfaces.slots[SlotKey{displayID(1), SlotRole::desktop}] = SlotSettings{false, desktopStill};

    auto v = row();
    auto p = model(v, 1);
    // Must stop the test on failure, because the next line dereferences the optional.
    ASSERT_TRUE(p.desktopStill);
    EXPECT_EQ(p.desktopStill->filename().string(), desktopStill);
    EXPECT_EQ(p.desktopBadge, "Still · Custom");
    EXPECT_EQ(p.corner, Corner::inset); // the Lock Screen has no still: they differ

    // The classic path shows no custom still; the badge says Still alone.
    const auto classic = model(row(false), 1);
    EXPECT_FALSE(classic.desktopStill);
    EXPECT_EQ(classic.desktopBadge, "Still");

    // The file gone: no still, "Still", and the same-as-desktop test treats it as none.
    configuration.surfaces.slots[SlotKey{displayID(1), SlotRole::lockScreen}] = SlotSettings{false, std::nullopt};
    // Only the file goes; the desktop slot still names it. The result changes because the name no
    // longer leads to an existing file.
    StillImages::remove(desktopStill);
    p = model(row(), 1);
    EXPECT_FALSE(p.desktopStill);
    EXPECT_EQ(p.desktopBadge, "Still");
    EXPECT_EQ(p.corner, Corner::sameAsDesktop);
}

TEST_F(DisplayTilesTest, ALockScreenCustomStillForcesTheInsetWhichTheDesktopCardRingsToo) {
    connect(2);
    start();
    const auto lockStill = storeStill(displayID(1), SlotRole::lockScreen, {30, 30, 200, 255});
    configuration.surfaces.slots[SlotKey{displayID(1), SlotRole::lockScreen}] = SlotSettings{true, lockStill};
    // An animated slot names no still; make the Lock Screen rest on it.
    configuration.surfaces.slots[SlotKey{displayID(1), SlotRole::lockScreen}].isAnimated = false;
    // Both slots are now Still and differ only in the custom image, so that image is what forces
    // the inset.
    configuration.surfaces.slots[SlotKey{displayID(1), SlotRole::desktop}] = SlotSettings{false, std::nullopt};
    auto v = row();
    v.hoveredSurface = SurfaceID::desktop(displayID(1));
    const auto p = model(v, 1);
    // No separate Lock Screen queue is set, so both halves belong to one surface. That is why
    // hovering the desktop card rings the inset too.
    EXPECT_EQ(p.lockScreenSurface, p.desktopSurface);
    EXPECT_EQ(p.corner, Corner::inset);
    EXPECT_TRUE(p.lockScreenStill);
    EXPECT_TRUE(p.desktopRinged);
    EXPECT_TRUE(p.lockScreenRinged);
    EXPECT_EQ(p.lockScreenBadge, "Still · Custom");
}

TEST_F(DisplayTilesTest, InsetSizes) {
    // The two widths fit a share of 0.36 with a floor of 40: 80 would give 28.8 and is raised to
    // 40, while 200 gives 72.
    EXPECT_EQ(View::lockScreenInsetWidth(80), 40);
    EXPECT_NEAR(View::lockScreenInsetWidth(80) * 0.62, 24.8, 1e-9);
    EXPECT_NEAR(View::lockScreenInsetWidth(200), 72, 1e-9);
    EXPECT_NEAR(View::lockScreenInsetWidth(200) * 0.62, 44.64, 1e-9);
    // At an inset width of 72 the share wins, 15.84 against 10; at 40 it would be 8.8 and the
    // floor of 10 would apply.
    EXPECT_NEAR(std::max(0.22 * View::lockScreenInsetWidth(200), 10.0), 15.84, 1e-9);
}

TEST_F(DisplayTilesTest, DownsampledStillsAreCachedButFailuresAreNot) {
    connect(1);
    start();
    const auto big = folder.path() / "big.png";
    writePicture(big, 1600, 900, {10, 200, 10, 255});
    const auto image = downsampledImage(big);
    ASSERT_TRUE(image);
    // 1600 by 900 is scaled by 0.4, which brings the longer side to 640 and keeps the proportions.
    EXPECT_EQ(image->width(), 640);
    EXPECT_EQ(image->height(), 360);
    // Equal pointers prove a cache hit. `image` is still held here, so a freshly decoded picture
    // could not reuse its address.
    EXPECT_EQ(downsampledImage(big).get(), image.get());

    const auto broken = folder.path() / "broken.png";
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // file is read.
    std::ofstream(broken) << "not a picture";
    // Counted after the good picture was cached, so the comparison covers just the two failures.
    const auto before = downsampledImageCacheCount();
    EXPECT_FALSE(downsampledImage(broken));
    EXPECT_FALSE(downsampledImage(folder.path() / "missing.png"));
    EXPECT_EQ(downsampledImageCacheCount(), before);
    // Once it reads, it shows.
    writePicture(broken, 20, 10, {1, 2, 3, 255});
    EXPECT_TRUE(downsampledImage(broken));
}

TEST(SurfaceCardTest, TextsAndBorder) {
    SurfaceName name{"Studio Desktop", "Studio", "Desktop on Studio"};
    const auto queue = queueOf(2, "c");
    auto outOfRange = queue;
    // The queue has two items, so index 5 points past the end and must read as nothing playing,
    // just like having no queue.
    outOfRange.index = 5;
    struct Case {
        std::optional<PlayerQueue> queue;
        // Changes the subtitle alone: the second case prompts for a wallpaper while its
        // accessibility text still names "Title c0".
        bool isNewSeparate;
        std::string subtitle, label;
    };
    const std::vector<Case> cases{
        {queue, false, "Title c0", "Studio Desktop, Title c0"},
        {queue, true, "Choose a wallpaper", "Studio Desktop, Title c0"},
        {outOfRange, false, "Nothing playing", "Studio Desktop, nothing playing"},
        {std::nullopt, false, "Nothing playing", "Studio Desktop, nothing playing"},
    };
    for (const auto& c : cases) {
        SurfaceCard card(SurfaceID::desktop(displayID(1)), name, Color::red(), c.queue, c.isNewSeparate, [] {});
        EXPECT_EQ(card.subtitle(), c.subtitle);
        EXPECT_EQ(card.accessibilityText(), c.label);
        // The help text is built from the third name and is the same in each case, whatever the
        // queue holds.
        EXPECT_EQ(card.helpText(), "Desktop on Studio. Click to choose what it plays.");
    }
    SurfaceCard card(SurfaceID::desktop(displayID(1)), name, Color::red(), queue, false, [] {});
    EXPECT_EQ(card.border(true).width, 3);
    // The wide border takes the colour given to the constructor; the thin one ignores it and uses
    // a faint primary colour.
    EXPECT_EQ(card.border(true).color, Color::red());
    EXPECT_EQ(card.border(false).width, 1);
    EXPECT_EQ(card.border(false).color, Color::primary().opacity(0.12));
}

} // namespace
} // namespace marivolt::displaysettings::testing
