// Every operation on configurations drawn at random (links with cycles and self-links included,
// as stored data from older builds may hold them): none throws, every read terminates, the
// result always survives its stored form unchanged, and a desktop queue stored for a display
// always reaches that display's followers.
#include "ModelFixtures.hpp"

#include <gtest/gtest.h>

#include <random>

namespace marivolt::testing {
namespace {

// Source of all random input, driven by one seed. The pool has just four displays, so links drawn
// from it often meet, form cycles or point back to their own display.
class Draw {
public:
    explicit Draw(std::uint32_t seed) : engine_(seed) {}

    // The distribution includes both ends, so the result lies in 0 to n - 1, and n must be at
    // least 1.
    int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(engine_); }
    bool coin() { return below(2) == 0; }
    UUID display() { return pool_[static_cast<std::size_t>(below(4))]; }
    std::optional<UUID> maybeDisplay() { return coin() ? std::optional(display()) : std::nullopt; }
    // Each display is kept with a chance of two in three, so the list may be partial or, once in
    // 81 draws on average, empty. The shuffle keeps operations from relying on the pool's order.
    DisplayList displays() {
        DisplayList list;
        for (const auto& d : pool_)
            if (below(3) != 0)
                list.push_back(d);
        std::shuffle(list.begin(), list.end(), engine_);
        return list;
    }
    // Up to three items from five names of each kind, so one queue can hold the same item twice.
    PlayerQueue queue() {
        PlayerQueue q;
        int count = below(4);
        for (int i = 0; i < count; ++i)
            q.items.push_back(below(3) == 0 ? shaderItem(std::string("s").append(std::to_string(below(5))))
                                            : item(std::string("v").append(std::to_string(below(5)))));
        // Gives -1 to 3, so the index may lie before the first item or past the last one; a queue
        // without items can carry 3.
        q.index = below(5) - 1;
        q.isDisabled = below(4) == 0;
        if (coin())
            q.sourcePlaylistId = P1;
        if (coin())
            q.playbackMode = PlaybackMode::duration(30);
        return q;
    }
    SlotRole role() { return coin() ? SlotRole::desktop : SlotRole::lockScreen; }
    SurfaceID surface() {
        switch (below(4)) {
        case 0:
            return SurfaceID::desktops();
        case 1:
            return SurfaceID::lockScreens();
        case 2:
            return SurfaceID::desktop(display());
        default:
            return SurfaceID::lockScreen(display());
        }
    }

    // Each part is drawn on its own, so combinations that the operations would not produce
    // themselves also occur, such as a link from a display that has a queue of its own.
    PlayerConfiguration configuration() {
        PlayerConfiguration c;
        c.mode = coin() ? DisplayMode::mirrored : DisplayMode::individual;
        c.mirrored = queue();
        if (coin())
            c.surfaces.mirroredLockScreens = queue();
        for (const auto& d : pool_) {
            if (coin())
                c.individual[d] = queue();
            if (below(3) == 0)
                c.surfaces.lockScreens[d] = queue();
            // The target comes from the whole pool, so it can be the display itself or one that
            // links back.
            if (below(3) == 0)
                c.surfaces.desktopSameAs[d] = display();
            if (below(3) == 0)
                c.surfaces.lockSameAs[d] = display();
            if (below(4) == 0)
                c.surfaces.excludedDisplays.insert(d);
            if (below(3) == 0)
                c.surfaces.slots[{d, role()}] =
                    SlotSettings{coin(), coin() ? std::optional<std::string>("s.png") : std::nullopt};
            if (coin())
                c.surfaces.seenDisplays.insert(d);
        }
        c.surfaces.adoptsNewDisplays = coin();
        c.surfaces.desktopAnimatedByDefault = below(4) != 0;
        return c;
    }

private:
    std::mt19937 engine_;
    const std::vector<UUID> pool_{A, B, C, D};
};

// Goes through JSON text and not just JSON values, so whatever the writer or the parser would lose
// shows up as a difference.
void expectStoredFormKeepsEverything(const PlayerConfiguration& configuration) {
    PlayerConfiguration read =
        PlayerConfiguration::fromJSON(parse(platform::foundation::writeJson(configuration.toJSON())));
    // The surfaces are stored apart from the configuration, so they are read back on their own and
    // joined before the comparison.
    read.surfaces =
        SurfaceSettings::fromJSON(parse(platform::foundation::writeJson(configuration.surfaces.toJSON())));
    EXPECT_EQ(read, configuration);
}

// The answers are thrown away: the point is that each query returns without throwing. A walk along
// the links that did not stop at a cycle would hang here.
void askEverything(const PlayerConfiguration& c, const DisplayList& displays,
                   const std::optional<UUID>& preferred) {
    for (const auto& d : displays) {
        (void)c.desktopSource(d);
        (void)c.lockScreenSource(d);
        (void)c.surface(d, true);
        (void)c.lockScreenChoice(d);
        (void)c.wallpaperChoice(d, displays, preferred);
        (void)c.effectiveStillImage(d, SlotRole::desktop, displays, preferred);
        (void)c.effectiveStillImage(d, SlotRole::lockScreen, displays, preferred);
        (void)c.desktopFollowers(d);
        (void)c.hasSeparateLockScreen(d);
        (void)c.hasCurrentDesktopItem(d);
        (void)c.slots(c.surface(d, false), displays);
    }
    (void)c.playingSurfaces(displays);
    (void)c.surfaceSummary(displays, preferred);
    (void)c.activePlaylistID();
    (void)c.knownDisplays();
}

TEST(PlayerConfigurationOperationsTests, RandomOperationsNeverThrowAndAlwaysStoreFaithfully) {
    // 150 seeds of 25 steps make 3,750 operations. The trace names the seed, and with the same
    // build that seed draws the same sequence again.
    for (std::uint32_t seed = 1; seed <= 150; ++seed) {
        SCOPED_TRACE(::testing::Message() << "seed " << seed);
        Draw draw(seed);
        PlayerConfiguration configuration = draw.configuration();
        // The configuration is carried from step to step, so later operations meet states that
        // earlier ones left, not just freshly drawn ones.
        for (int step = 0; step < 25; ++step) {
            const DisplayList displays = draw.displays();
            const auto preferred = draw.maybeDisplay();
            // Drawn from the pool and not from the list above, so an operation may be asked about
            // a display that is not connected.
            const UUID d = draw.display();
            // Values 0 to 15 have a case each and 16 falls to the default, so a new case needs
            // this bound raised with it.
            const int operation = draw.below(17);
            ASSERT_NO_THROW({
                switch (operation) {
                case 0:
                    // With no target the operation must choose one itself; otherwise the three
                    // values 0 to 2 are cast to the enumeration.
                    configuration.assign(
                        draw.queue(), draw.maybeDisplay(),
                        draw.coin() ? std::nullopt : std::optional(static_cast<SurfaceTarget>(draw.below(3))),
                        displays, preferred);
                    break;
                case 1:
                    configuration.setUsesMarivolt(draw.coin(), d, displays, preferred);
                    break;
                case 2:
                    // Half the draws link to a display, which may be the very display being
                    // changed.
                    configuration.setLockScreenChoice(
                        draw.coin()
                            ? PlayerConfiguration::LockScreenChoice::sameAs(draw.display())
                            : (draw.coin() ? PlayerConfiguration::LockScreenChoice::sameAsWallpaper()
                                           : PlayerConfiguration::LockScreenChoice::differentWallpaper()),
                        d, displays, preferred);
                    break;
                case 3:
                    configuration.setWallpaperChoice(
                        draw.coin() ? PlayerConfiguration::WallpaperChoice::sameAs(draw.display())
                                    : PlayerConfiguration::WallpaperChoice::thisDisplayOnly(),
                        d, displays, preferred);
                    break;
                case 4:
                    configuration.setDesktopSource(draw.maybeDisplay(), d, displays, preferred);
                    break;
                case 5:
                    configuration.setMirrored(draw.coin(), displays, preferred);
                    break;
                case 6:
                    configuration.mirrorIfUniform(displays, preferred);
                    break;
                case 7:
                    configuration.adoptNewDisplays(displays, preferred);
                    break;
                case 8:
                    configuration.forgetDisplay(d);
                    break;
                case 9:
                    configuration.promoteDesktopFollower(d);
                    break;
                case 10:
                    configuration.setAnimated(draw.coin(), d, draw.role());
                    break;
                case 11:
                    configuration.setStillImage(
                        draw.coin() ? std::optional<std::string>("x.png") : std::nullopt, d, draw.role());
                    break;
                case 12:
                    configuration.splitMirroredLockScreens(displays, preferred);
                    break;
                case 13:
                    configuration.modifyQueue(draw.surface(), [](PlayerQueue& q) { q.advance(true); });
                    break;
                case 14:
                    // Taking the last item from an empty vector is undefined, so the callback has
                    // to check first. Repeated draws empty the queues bit by bit.
                    configuration.updateLockScreenQueues([](PlayerQueue& q) {
                        if (!q.items.empty())
                            q.items.pop_back();
                    });
                    break;
                case 15:
                    // Merges the record with its own projection, as when an older build has stored
                    // the legacy form again without changing it.
                    configuration =
                        PlayerConfiguration::merge(configuration, configuration.legacyProjection());
                    break;
                default: {
                    // The queue is set as a desktop queue for the drawn display, and the followers
                    // are asked for afterwards, so they are those of the resulting state.
                    PlayerQueue q = draw.queue();
                    SurfaceID target = SurfaceID::desktop(d);
                    configuration.setQueue(q, target);
                    for (const auto& follower : configuration.desktopFollowers(d)) {
                        PlayerQueue expected = q;
                        // Followers get the same queue except for the flag, which comes from their
                        // own exclusion and not from the queue that was set.
                        expected.isDisabled = configuration.isExcluded(follower);
                        // A follower without an entry makes the lookup throw, which the enclosing
                        // assertion reports as a failure.
                        EXPECT_EQ(configuration.individual.at(follower), expected);
                    }
                    break;
                }
                }
                askEverything(configuration, displays, preferred);
            });
            // Checked after each step and not just at the end, so a state that does not survive
            // storing is caught at the operation that made it.
            expectStoredFormKeepsEverything(configuration);
            // Expectations do not end a test by themselves. Stopping here keeps later steps from
            // building on a broken state and burying the first failure.
            if (::testing::Test::HasFailure())
                return;
        }
    }
}

} // namespace
} // namespace marivolt::testing
