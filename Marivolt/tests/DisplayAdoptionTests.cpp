// Adopting newly connected displays, forgetting vanished ones and single-slot edits.
#include "ModelFixtures.hpp"

#include <gtest/gtest.h>

namespace marivolt::testing {
namespace {

// A and B are already recorded and adoption is on, so a call with C or D takes the adopting path
// instead of the first-run path.
PlayerConfiguration adopting(DisplayMode mode) {
    PlayerConfiguration configuration;
    configuration.mode = mode;
    configuration.surfaces.adoptsNewDisplays = true;
    configuration.surfaces.seenDisplays = {A, B};
    return configuration;
}

TEST(DisplayAdoptionTests, FirstRunOnlyRecordsTheConnectedDisplays) {
    PlayerConfiguration configuration;
    // With no displays connected the first run is put off: nothing is recorded and adoption stays
    // off, so a later call can still record the real set.
    EXPECT_FALSE(configuration.adoptNewDisplays({}, std::nullopt));
    EXPECT_EQ(configuration, PlayerConfiguration());
    // The first call with displays turns adoption on and marks them as seen without giving them
    // queues or links, so displays present at the start are not treated as new.
    EXPECT_TRUE(configuration.adoptNewDisplays({A, B}, std::nullopt));
    EXPECT_TRUE(configuration.surfaces.adoptsNewDisplays);
    EXPECT_EQ(configuration.surfaces.seenDisplays, (std::set<UUID>{A, B}));
    EXPECT_TRUE(configuration.individual.empty());
    EXPECT_FALSE(configuration.adoptNewDisplays({A, B}, std::nullopt));
}

TEST(DisplayAdoptionTests, NewDisplayInheritsTheTemplatesWallpaper) {
    PlayerConfiguration individual = adopting(DisplayMode::individual);
    individual.individual = {{A, queueOf({"b"})}, {B, queueOf({"b"})}};
    // Template A has no desktop or lock screen of its own: both follow B. This separates copying
    // A's source from linking to A.
    individual.surfaces.desktopSameAs = {{A, B}};
    individual.surfaces.lockSameAs = {{A, B}};
    EXPECT_TRUE(individual.adoptNewDisplays({A, B, C}, A));
    EXPECT_EQ(individual.surfaces.desktopSameAs.at(C), B); // A's desktop source
    EXPECT_EQ(individual.individual.at(C), queueOf({"b"}));
    EXPECT_EQ(individual.surfaces.lockSameAs.at(C), A); // the template itself, resolved on read
    // The second argument selects the lock screen. C's lock screen follows A, A's follows B, and B
    // has no lock screen queue, so the result is B's desktop.
    EXPECT_EQ(individual.surface(C, true), SurfaceID::desktop(B));
    EXPECT_EQ(individual.surfaces.seenDisplays, (std::set<UUID>{A, B, C}));

    PlayerConfiguration mirrored = adopting(DisplayMode::mirrored);
    // The mirrored queue is disabled here, yet C's copy below equals the plain queue, so the
    // disabled state is not inherited.
    mirrored.mirrored = disabled(queueOf({"m"}));
    EXPECT_TRUE(mirrored.adoptNewDisplays({C, A}, A));
    EXPECT_EQ(mirrored.individual.at(C), queueOf({"m"}));
    EXPECT_EQ(mirrored.surfaces.lockSameAs.at(C), A);
    // Mirrored mode writes no desktop link. C receives a copy of the shared queue and a lock
    // screen link to the template.
    EXPECT_TRUE(mirrored.surfaces.desktopSameAs.empty());
}

// Connecting one, two or three displays to a configuration that knows A, in both modes.
TEST(DisplayAdoptionTests, AdoptionTable) {
    struct Case {
        const char* name;
        DisplayMode mode;
        DisplayList connected;
        std::optional<UUID> preferring;
        bool changed;
        DisplayList adopted;
        UUID lockTemplate;
    };
    // No case sets seenDisplays: A is known through its queue alone. It therefore serves as
    // template even when disconnected, as in "B and C without A", and a preferred display that is
    // itself new, as in the fourth case, is passed over for A.
    const Case cases[] = {
        {"A alone", DisplayMode::individual, {A}, std::nullopt, false, {}, A},
        {"A and B", DisplayMode::individual, {A, B}, std::nullopt, true, {B}, A},
        {"B and C without A", DisplayMode::individual, {C, B}, std::nullopt, true, {C, B}, A},
        {"three, preferring a new one", DisplayMode::mirrored, {B, A, C}, C, true, {B, C}, A},
        {"B alone, mirrored", DisplayMode::mirrored, {B}, std::nullopt, true, {B}, A},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PlayerConfiguration configuration;
        configuration.mode = c.mode;
        configuration.surfaces.adoptsNewDisplays = true;
        configuration.individual[A] = queueOf({"a"});
        configuration.mirrored = queueOf({"m"});
        const PlayerConfiguration before = configuration;
        EXPECT_EQ(configuration.adoptNewDisplays(c.connected, c.preferring), c.changed);
        // When nothing is new the whole configuration must stay equal, so even the seen set does
        // not gain A.
        if (!c.changed) {
            EXPECT_EQ(configuration, before);
            continue;
        }
        for (const auto& d : c.adopted) {
            EXPECT_EQ(configuration.surfaces.lockSameAs.at(d), c.lockTemplate);
            if (c.mode == DisplayMode::individual) {
                EXPECT_EQ(configuration.surfaces.desktopSameAs.at(d), A);
                EXPECT_EQ(configuration.individual.at(d), queueOf({"a"}));
                EXPECT_EQ(configuration.surface(d, false), SurfaceID::desktop(A));
            } else {
                EXPECT_EQ(configuration.individual.at(d), queueOf({"m"}));
                EXPECT_TRUE(configuration.surfaces.desktopSameAs.empty());
            }
        }
        // The seen set holds the connected displays and not every known one: connecting C and B
        // leaves A out although A was the template.
        EXPECT_EQ(configuration.surfaces.seenDisplays,
                  std::set<UUID>(c.connected.begin(), c.connected.end()));
        // A repeated call with the same displays finds nothing new, so callers can run it on every
        // display change.
        EXPECT_FALSE(configuration.adoptNewDisplays(c.connected, c.preferring));
    }
}

TEST(DisplayAdoptionTests, TemplateChoice) {
    // An excluded preferred display is passed over for the next known, enabled connected one.
    PlayerConfiguration configuration = adopting(DisplayMode::mirrored);
    configuration.surfaces.excludedDisplays = {A};
    EXPECT_TRUE(configuration.adoptNewDisplays({A, C, B}, A));
    EXPECT_EQ(configuration.surfaces.lockSameAs.at(C), B);

    // No known connected display: fall back to a known display with a current desktop item.
    PlayerConfiguration fallback;
    fallback.mode = DisplayMode::individual;
    fallback.surfaces.adoptsNewDisplays = true;
    // Both displays are known, but A's queue is built so that it has no current item, which leaves
    // B as the template.
    fallback.individual = {{A, queueOf({"a"}, 5)}, {B, queueOf({"b"})}};
    EXPECT_TRUE(fallback.adoptNewDisplays({C}, std::nullopt));
    EXPECT_EQ(fallback.surfaces.lockSameAs.at(C), B);
    EXPECT_EQ(fallback.surfaces.desktopSameAs.at(C), B);

    // Nothing qualifies: no change, and C is considered again next time.
    PlayerConfiguration nothing;
    nothing.surfaces.adoptsNewDisplays = true;
    // A is known but its queue is empty, so it cannot serve as template. The seen set must stay
    // untouched here, or C and D would no longer count as new.
    nothing.individual = {{A, PlayerQueue{}}};
    const PlayerConfiguration before = nothing;
    EXPECT_FALSE(nothing.adoptNewDisplays({C, D}, std::nullopt));
    EXPECT_EQ(nothing, before);

    // A display seen once but without entries is not new, and can be the template.
    PlayerConfiguration seenOnly = adopting(DisplayMode::individual);
    EXPECT_TRUE(seenOnly.adoptNewDisplays({B, C}, std::nullopt));
    EXPECT_EQ(seenOnly.surfaces.desktopSameAs.at(C), B);
    // B has no queue to copy, so C gets an empty one plus the link. Being the template does not
    // create an entry for B either.
    EXPECT_EQ(seenOnly.individual.at(C), PlayerQueue{});
    EXPECT_FALSE(seenOnly.individual.count(B));
}

TEST(DisplayAdoptionTests, KnownDisplaysAndCurrentDesktopItems) {
    PlayerConfiguration configuration = individualConfiguration();
    configuration.individual[A] = queueOf({"a"});
    configuration.surfaces.lockSameAs = {{B, D}};
    configuration.surfaces.slots[{C, SlotRole::lockScreen}] = SlotSettings{};
    configuration.surfaces.seenDisplays = {D};
    // A counts by its queue, B by its own lock screen link and C by its slot settings. D is merely
    // the target of a link and a seen display, and neither makes it known.
    EXPECT_EQ(configuration.knownDisplays(), (std::set<UUID>{A, B, C}));

    configuration.surfaces.desktopSameAs = {{B, A}};
    // B's item is found through its link to A's queue. Excluding B below then overrides the link.
    EXPECT_TRUE(configuration.hasCurrentDesktopItem(B));
    configuration.surfaces.excludedDisplays = {B};
    EXPECT_FALSE(configuration.hasCurrentDesktopItem(B));
    EXPECT_FALSE(configuration.hasCurrentDesktopItem(C));
}

TEST(ForgetDisplayTests, LockScreenFollowersMoveOnAndNothingOfTheDisplayRemains) {
    // The forgotten display followed T: its followers follow T, and T does not follow itself.
    PlayerConfiguration follows = individualConfiguration();
    // A and C follow each other, and D follows A. Forgetting A redirects its followers to C, so D
    // now follows C, while C's link would point to itself and is dropped.
    follows.surfaces.lockSameAs = {{A, C}, {C, A}, {D, A}};
    follows.forgetDisplay(A);
    EXPECT_EQ(follows.surfaces.lockSameAs, (std::map<UUID, UUID>{{D, C}}));

    // The forgotten display was a source: its first follower takes its queue and slot settings.
    PlayerConfiguration source = individualConfiguration();
    source.individual = {{A, queueOf({"a"})}, {B, queueOf({"a"})}, {C, queueOf({"a"})}};
    source.surfaces.desktopSameAs = {{B, A}, {C, A}};
    source.surfaces.lockScreens[A] = queueOf({"l"});
    // C is written first, but the map orders its entries by key, so B is the first follower and
    // becomes the new source.
    source.surfaces.lockSameAs = {{C, A}, {B, A}};
    source.surfaces.slots = {{{A, SlotRole::lockScreen}, SlotSettings{false, "l.png"}},
                             {{A, SlotRole::desktop}, SlotSettings{false, "d.png"}}};
    source.surfaces.excludedDisplays = {A};
    source.surfaces.seenDisplays = {A, B, C};
    source.forgetDisplay(A);
    // B's lock screen link turns into ownership of A's lock screen queue, and C is redirected from
    // A to B. The desktop links change in the same way.
    EXPECT_EQ(source.surfaces.lockScreens, (std::map<UUID, PlayerQueue>{{B, queueOf({"l"})}}));
    EXPECT_EQ(source.surfaces.lockSameAs, (std::map<UUID, UUID>{{C, B}}));
    EXPECT_EQ(source.surfaces.desktopSameAs, (std::map<UUID, UUID>{{C, B}}));
    EXPECT_EQ(source.individual.at(B), queueOf({"a"}));
    // Both slot entries move from A's key to B's with their contents intact, so the still images
    // remain in use.
    EXPECT_EQ(source.surfaces.slots,
              (std::map<SlotKey, SlotSettings>{{{B, SlotRole::desktop}, SlotSettings{false, "d.png"}},
                                               {{B, SlotRole::lockScreen}, SlotSettings{false, "l.png"}}}));
    EXPECT_FALSE(source.knownDisplays().count(A));
    EXPECT_EQ(source.surfaces.seenDisplays, (std::set<UUID>{B, C}));
    EXPECT_TRUE(source.surfaces.excludedDisplays.empty());

    // Mirrored: links of other displays to the forgotten one stay as they are.
    PlayerConfiguration mirrored;
    mirrored.surfaces.desktopSameAs = {{B, A}};
    mirrored.individual[A] = queueOf({"a"});
    mirrored.forgetDisplay(A);
    // In individual mode B would have taken over the desktop, as above. Here just A's own queue is
    // removed.
    EXPECT_EQ(mirrored.surfaces.desktopSameAs, (std::map<UUID, UUID>{{B, A}}));
    EXPECT_TRUE(mirrored.individual.empty());

    // Once forgotten and reconnected, the display is adopted again.
    PlayerConfiguration again = adopting(DisplayMode::mirrored);
    // C is made known in two ways, as seen and by its queue. Forgetting must clear both, because
    // either one left behind would keep C from being adopted again.
    again.surfaces.seenDisplays.insert(C);
    again.individual[C] = queueOf({"c"});
    again.forgetDisplay(C);
    EXPECT_TRUE(again.adoptNewDisplays({A, C}, std::nullopt));
    EXPECT_EQ(again.surfaces.lockSameAs.at(C), A);
}

TEST(SlotEditTests, AnimatedAndStillImage) {
    PlayerConfiguration configuration;
    configuration.surfaces.lockScreenAnimatedByDefault = false;
    // The return value is the image that was replaced, or nothing if there was none. The new slot
    // takes its animated flag from the lock screen default set above, hence false.
    EXPECT_EQ(configuration.setStillImage("one.png", A, SlotRole::lockScreen), std::nullopt);
    EXPECT_EQ(configuration.surfaces.slots.at({A, SlotRole::lockScreen}), (SlotSettings{false, "one.png"}));
    EXPECT_EQ(configuration.setStillImage("two.png", A, SlotRole::lockScreen), "one.png");
    EXPECT_EQ(configuration.stillImage(A, SlotRole::lockScreen), "two.png");

    // Changes the flag and keeps the still image, just as setting an image keeps the flag.
    configuration.setAnimated(true, A, SlotRole::lockScreen);
    EXPECT_EQ(configuration.surfaces.slots.at({A, SlotRole::lockScreen}), (SlotSettings{true, "two.png"}));
    EXPECT_EQ(configuration.setStillImage(std::nullopt, A, SlotRole::lockScreen), "two.png");
    // Clearing the image leaves the slot entry in place, so the animated choice made earlier is
    // not lost.
    EXPECT_EQ(configuration.surfaces.slots.at({A, SlotRole::lockScreen}), (SlotSettings{true, std::nullopt}));

    configuration.setAnimated(false, B, SlotRole::desktop);
    EXPECT_EQ(configuration.surfaces.slots.at({B, SlotRole::desktop}), (SlotSettings{false, std::nullopt}));
    EXPECT_EQ(configuration.stillImage(C, SlotRole::desktop), std::nullopt);
    EXPECT_EQ(configuration.setStillImage("d.png", C, SlotRole::desktop), std::nullopt);
    // Setting an image created this slot with animation on: the false default above applies to
    // lock screens, not to desktops.
    EXPECT_TRUE(configuration.surfaces.slots.at({C, SlotRole::desktop}).isAnimated);
}

} // namespace
} // namespace marivolt::testing
