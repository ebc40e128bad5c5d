// Storing the queue of a surface, the Lock Screen summary, the desktop and Lock Screen choices
// of a display and the switch between mirrored and per-display desktops.
#include "ModelFixtures.hpp"

#include <gtest/gtest.h>

namespace marivolt::testing {
namespace {

using Choice = PlayerConfiguration::LockScreenChoice;
using Wallpaper = PlayerConfiguration::WallpaperChoice;

// desktopSameAs maps a follower to its source. A write to source C is copied into the entries of A
// and B, so each follower holds the same items and index as C. The disabled flag is not copied: it
// comes from excludedDisplays, which makes A disabled and B enabled although the queue passed in
// is disabled.
TEST(SurfaceQueueTests, SetQueueReachesDesktopFollowersWithTheirOwnDisabledFlag) {
    PlayerConfiguration configuration = individualConfiguration();
    configuration.surfaces.desktopSameAs = {{A, C}, {B, C}};
    configuration.surfaces.excludedDisplays = {A};
    PlayerQueue queue = disabled(queueOf({"x", "y"}, 1));
    configuration.setQueue(queue, SurfaceID::desktop(C));
    EXPECT_EQ(configuration.individual.at(C), queue); // stored as given
    EXPECT_EQ(configuration.individual.at(A), disabled(queueOf({"x", "y"}, 1), true));
    EXPECT_EQ(configuration.individual.at(B), disabled(queueOf({"x", "y"}, 1), false));

    // The links to C are still present here, but in mirrored mode they are not followed: with the
    // map cleared first, the write creates C's entry and none for A or B.
    PlayerConfiguration mirrored = configuration;
    mirrored.mode = DisplayMode::mirrored;
    mirrored.individual.clear();
    mirrored.setQueue(queue, SurfaceID::desktop(C));
    EXPECT_EQ(mirrored.individual.size(), 1u);

    // A Lock Screen that follows another has no queue of its own: nothing is resolved.
    configuration.surfaces.lockSameAs = {{A, B}};
    configuration.surfaces.lockScreens[B] = queueOf({"l"});
    EXPECT_FALSE(configuration.queue(SurfaceID::lockScreen(A)));
    EXPECT_EQ(configuration.queue(SurfaceID::lockScreen(B)), queueOf({"l"}));
    configuration.setQueue(queueOf({"s"}), SurfaceID::lockScreens());
    EXPECT_EQ(configuration.surfaces.mirroredLockScreens, queueOf({"s"}));
    configuration.setQueue(queueOf({"m"}), SurfaceID::desktops());
    EXPECT_EQ(configuration.queue(SurfaceID::desktops()), queueOf({"m"}));

    // modifyQueue reaches followers just as setQueue does: B held index 1 from the first write and
    // now has 0.
    configuration.modifyQueue(SurfaceID::desktop(C), [](PlayerQueue& q) { q.index = 0; });
    EXPECT_EQ(configuration.individual.at(B).index, 0);
    PlayerConfiguration untouched = configuration;
    // No entry for D may appear as a side effect, so the index 9 set by the callback leaves no
    // trace.
    configuration.modifyQueue(SurfaceID::desktop(D), [](PlayerQueue& q) { q.index = 9; });
    EXPECT_EQ(configuration, untouched);
}

TEST(SurfaceQueueTests, SplitOfTheMirroredLockScreenQueue) {
    PlayerConfiguration configuration;
    configuration.surfaces.mirroredLockScreens = queueOf({"m"});
    configuration.surfaces.lockSameAs = {{C, A}};
    // With no displays there is nobody to take over the shared queue, so it has to stay where it
    // is; clearing it would lose it.
    PlayerConfiguration emptyList = configuration;
    emptyList.splitMirroredLockScreens({}, std::nullopt);
    EXPECT_EQ(emptyList, configuration);

    PlayerConfiguration split = configuration;
    // The second argument picks the display that receives the queue, here B although A is listed
    // first. C's existing link to A is not rewritten, so the links run from C to A and from A to
    // B.
    split.splitMirroredLockScreens({A, B, C, D}, B);
    EXPECT_FALSE(split.surfaces.mirroredLockScreens);
    EXPECT_EQ(split.surfaces.lockScreens.at(B), queueOf({"m"}));
    // Displays without a link or a queue follow B; C keeps its own link.
    EXPECT_EQ(split.surfaces.lockSameAs, (std::map<UUID, UUID>{{A, B}, {C, A}, {D, B}}));

    // In individual mode the shared queue is dropped without being handed to a listed display,
    // unlike the mirrored case above, where B received it.
    PlayerConfiguration individual = configuration;
    individual.mode = DisplayMode::individual;
    individual.splitMirroredLockScreens({A, B}, std::nullopt);
    EXPECT_FALSE(individual.surfaces.mirroredLockScreens);
    EXPECT_TRUE(individual.surfaces.lockScreens.empty());
}

TEST(SurfaceQueueTests, LockScreenSummary) {
    struct Case {
        const char* name;
        PlayerConfiguration configuration;
        DisplayList displays;
        // True for just one case, two displays that each use their own desktop. A single display,
        // or two displays tied to one Lock Screen queue, gives false.
        bool flag;
        // A follower is listed here even when its source plays: with B linked to A, the list is
        // {B}. The order is that of the display list.
        DisplayList notPlaying;
    };
    PlayerConfiguration ownDesktops = individualConfiguration();
    PlayerConfiguration linked = individualConfiguration();
    linked.surfaces.lockScreens[A] = queueOf({"l"});
    linked.surfaces.lockSameAs = {{B, A}};
    PlayerConfiguration stills = linked;
    // The still image is set on A alone. It adds A to the list, which grows from {B} to {A, B}.
    stills.surfaces.slots[{A, SlotRole::lockScreen}] = SlotSettings{false, "s.png"};
    PlayerConfiguration sharedQueue;
    // Split over {A, B} with no preferred display, the queue goes to A, the first one, and B links
    // to it. The result is therefore the same as in the linked case, {B}.
    sharedQueue.surfaces.mirroredLockScreens = queueOf({"m"});
    const Case cases[] = {
        {"one display", ownDesktops, {A}, false, {A}},
        {"two own desktops", ownDesktops, {A, B}, true, {A, B}},
        {"two linked to one Lock Screen queue", linked, {A, B}, false, {B}},
        {"linked but showing a still image", stills, {A, B}, false, {A, B}},
        {"shared queue is split first", sharedQueue, {A, B}, false, {B}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto [flag, notPlaying] = c.configuration.surfaceSummary(c.displays, std::nullopt);
        EXPECT_EQ(flag, c.flag);
        EXPECT_EQ(notPlaying, c.notPlaying);
    }
    EXPECT_TRUE(sharedQueue.surfaces.mirroredLockScreens); // the summary works on a copy
}

TEST(LockScreenChoiceTests, SameAsWallpaperAndDifferentWallpaper) {
    PlayerConfiguration configuration = individualConfiguration();
    // The desktop queue is disabled on purpose: the Lock Screen copy made from it has to come out
    // enabled, so the flag must not travel with the items.
    configuration.individual[A] = disabled(queueOf({"desk"}));
    configuration.setLockScreenChoice(Choice::differentWallpaper(), A, {A, B}, std::nullopt);
    EXPECT_EQ(configuration.surfaces.lockScreens.at(A),
              queueOf({"desk"})); // enabled copy of the desktop queue
    // Choosing the same option again must keep an existing Lock Screen queue. Copying the desktop
    // queue a second time would replace "own" with "desk".
    configuration.surfaces.lockScreens[A] = queueOf({"own"});
    configuration.setLockScreenChoice(Choice::differentWallpaper(), A, {A, B}, std::nullopt);
    EXPECT_EQ(configuration.surfaces.lockScreens.at(A), queueOf({"own"}));

    // A follower that goes its own way takes the queue it showed and its source's slot settings.
    configuration.surfaces.lockSameAs = {{B, A}};
    configuration.surfaces.slots[{A, SlotRole::lockScreen}] = SlotSettings{false, "a.png"};
    configuration.setLockScreenChoice(Choice::differentWallpaper(), B, {A, B}, std::nullopt);
    EXPECT_EQ(configuration.surfaces.lockScreens.at(B), queueOf({"own"}));
    EXPECT_FALSE(configuration.surfaces.lockSameAs.count(B));
    EXPECT_EQ(configuration.surfaces.slots.at({B, SlotRole::lockScreen}), (SlotSettings{false, "a.png"}));

    // B gave up its link to A in the step before, so removing A's queue leaves no follower without
    // a source.
    configuration.setLockScreenChoice(Choice::sameAsWallpaper(), A, {A, B}, std::nullopt);
    EXPECT_FALSE(configuration.surfaces.lockScreens.count(A));
    EXPECT_EQ(configuration.lockScreenChoice(A), Choice::sameAsWallpaper());
}

// A owns the queue and B and C follow it. If A simply linked to B, A and B would point at each
// other and no display would hold a queue. Instead B takes over queue "a", its own link goes away,
// and both A and C link to B.
TEST(LockScreenChoiceTests, SameAsHandsTheRoleOverInsteadOfClosingALoop) {
    PlayerConfiguration configuration = individualConfiguration();
    configuration.surfaces.lockScreens[A] = queueOf({"a"});
    configuration.surfaces.lockSameAs = {{B, A}, {C, A}};
    configuration.surfaces.slots[{A, SlotRole::lockScreen}] = SlotSettings{false, "a.png"};
    configuration.setLockScreenChoice(Choice::sameAs(B), A, {A, B, C}, std::nullopt);
    EXPECT_EQ(configuration.surfaces.lockScreens, (std::map<UUID, PlayerQueue>{{B, queueOf({"a"})}}));
    EXPECT_EQ(configuration.surfaces.lockSameAs, (std::map<UUID, UUID>{{A, B}, {C, B}}));
    // Resolving any of the three displays, the new owner included, has to end at B's surface.
    for (const auto& display : {A, B, C})
        EXPECT_EQ(configuration.surface(display, true), SurfaceID::lockScreen(B));

    // Choosing the display itself changes nothing but the split of a shared queue.
    PlayerConfiguration self = configuration;
    self.setLockScreenChoice(Choice::sameAs(A), A, {A, B, C}, std::nullopt);
    EXPECT_EQ(self, configuration);

    // Plain follow: A gets a link to C and drops its own queue.
    PlayerConfiguration plain = individualConfiguration();
    // C does not follow A, so no roles are swapped: queue "a" is discarded and not handed to C.
    plain.surfaces.lockScreens[A] = queueOf({"a"});
    plain.setLockScreenChoice(Choice::sameAs(C), A, {A, B, C}, std::nullopt);
    EXPECT_EQ(plain.surfaces.lockSameAs, (std::map<UUID, UUID>{{A, C}}));
    EXPECT_TRUE(plain.surfaces.lockScreens.empty());
}

TEST(WallpaperChoiceTests, MirroredToPerDisplay) {
    PlayerConfiguration configuration;
    configuration.mirrored = queueOf({"m"});
    configuration.surfaces.slots[{A, SlotRole::desktop}] = SlotSettings{false, "a.png"};
    const DisplayList displays{A, B, C};

    // Neither call may leave mirrored mode. B already shows what C shows, and A counts as the
    // primary display because it is first in the list and no other is named.
    PlayerConfiguration same = configuration;
    same.setWallpaperChoice(Wallpaper::sameAs(C), B, displays, std::nullopt);
    EXPECT_EQ(same, configuration);
    same.setWallpaperChoice(Wallpaper::thisDisplayOnly(), A, displays, std::nullopt);
    EXPECT_EQ(same, configuration);

    // When B leaves, the remaining displays form a group under the primary A, so C gets a link to
    // A while A and B have none. Each display, follower C included, gets its own copy of queue
    // "m", and B also takes the slot settings that were stored under A.
    configuration.setWallpaperChoice(Wallpaper::thisDisplayOnly(), B, displays, std::nullopt);
    EXPECT_EQ(configuration.mode, DisplayMode::individual);
    EXPECT_EQ(configuration.surfaces.desktopSameAs, (std::map<UUID, UUID>{{C, A}}));
    for (const auto& display : displays)
        EXPECT_EQ(configuration.individual.at(display), queueOf({"m"}));
    EXPECT_EQ(configuration.surfaces.slots.at({B, SlotRole::desktop}), (SlotSettings{false, "a.png"}));
    EXPECT_EQ(configuration.wallpaperChoice(B, displays, std::nullopt), Wallpaper::thisDisplayOnly());
    EXPECT_EQ(configuration.wallpaperChoice(C, displays, std::nullopt), Wallpaper::sameAs(A));

    // Two displays only: the one that leaves is alone, nothing else to link.
    PlayerConfiguration two;
    // The last argument is empty, so A, the first in the list, is the primary and B is free to
    // leave.
    two.setWallpaperChoice(Wallpaper::thisDisplayOnly(), B, {A, B}, std::nullopt);
    EXPECT_EQ(two.mode, DisplayMode::individual);
    EXPECT_TRUE(two.surfaces.desktopSameAs.empty());
}

TEST(WallpaperChoiceTests, PerDisplayChoices) {
    // Leaving a shared desktop takes a copy of its queue and its slot settings.
    PlayerConfiguration leave = individualConfiguration();
    leave.individual[C] = queueOf({"c"});
    leave.surfaces.desktopSameAs = {{A, C}, {B, C}};
    leave.surfaces.excludedDisplays = {A};
    leave.surfaces.slots[{C, SlotRole::desktop}] = SlotSettings{false, "c.png"};
    // A is excluded, so its copy of C's queue is stored disabled. Only A's link is removed; B goes
    // on following C.
    leave.setWallpaperChoice(Wallpaper::thisDisplayOnly(), A, {A, B, C}, std::nullopt);
    EXPECT_EQ(leave.individual.at(A), disabled(queueOf({"c"})));
    EXPECT_EQ(leave.surfaces.desktopSameAs, (std::map<UUID, UUID>{{B, C}}));
    EXPECT_EQ(leave.surfaces.slots.at({A, SlotRole::desktop}), (SlotSettings{false, "c.png"}));

    // Following a display that follows C links straight to C; with everyone on C the
    // configuration goes back to mirrored with C's queue and C's slot settings on the primary.
    PlayerConfiguration join = individualConfiguration();
    join.individual = {{A, queueOf({"a"})}, {B, queueOf({"c"})}, {C, queueOf({"c"})}};
    join.surfaces.desktopSameAs = {{B, C}};
    join.surfaces.slots[{C, SlotRole::desktop}] = SlotSettings{false, "c.png"};
    // The last argument makes A the primary display. Shared slot settings sit under the primary in
    // mirrored mode, which is why "c.png" has to move from C to A on the way back.
    join.setWallpaperChoice(Wallpaper::sameAs(B), A, {A, B, C}, A);
    EXPECT_EQ(join.mode, DisplayMode::mirrored);
    EXPECT_EQ(join.mirrored, queueOf({"c"}));
    EXPECT_TRUE(join.surfaces.desktopSameAs.empty());
    EXPECT_EQ(join.surfaces.slots.at({A, SlotRole::desktop}), (SlotSettings{false, "c.png"}));

    // The same with a fourth, independent display: stays per display, A and B share C's queue.
    PlayerConfiguration partial = individualConfiguration();
    partial.individual = {{A, queueOf({"a"})}, {B, queueOf({"c"})}, {C, queueOf({"c"})}, {D, queueOf({"d"})}};
    partial.surfaces.desktopSameAs = {{B, C}};
    // D has no link to C, so the displays do not share one source and the links are kept. A's
    // former queue "a" is replaced by a copy of C's queue.
    partial.setWallpaperChoice(Wallpaper::sameAs(B), A, {A, B, C, D}, A);
    EXPECT_EQ(partial.mode, DisplayMode::individual);
    EXPECT_EQ(partial.surfaces.desktopSameAs, (std::map<UUID, UUID>{{A, C}, {B, C}}));
    EXPECT_EQ(partial.individual.at(A), queueOf({"c"}));

    // Following one's own follower: the follower takes the lead.
    PlayerConfiguration swap = individualConfiguration();
    // D shares nothing with the others. It keeps the configuration per display, so the links can
    // be checked after the swap; if the whole list shared one source, the switch to mirrored would
    // clear them, as in the join case above.
    swap.individual = {{A, queueOf({"a"})}, {B, queueOf({"a"})}, {C, queueOf({"a"})}, {D, queueOf({"d"})}};
    swap.surfaces.desktopSameAs = {{A, B}, {C, B}};
    swap.surfaces.slots[{B, SlotRole::desktop}] = SlotSettings{false, "b.png"};
    // B leads A and C and now wants to follow A. Both links are turned towards A, and the slot
    // settings "b.png" move to A as the new lead.
    swap.setWallpaperChoice(Wallpaper::sameAs(A), B, {A, B, C, D}, std::nullopt);
    EXPECT_EQ(swap.surfaces.desktopSameAs, (std::map<UUID, UUID>{{B, A}, {C, A}}));
    EXPECT_EQ(swap.surfaces.slots.at({A, SlotRole::desktop}), (SlotSettings{false, "b.png"}));
    for (const auto& display : {A, B, C})
        EXPECT_EQ(swap.desktopSource(display), A);

    // Following oneself stores no link.
    PlayerConfiguration self = individualConfiguration();
    self.individual = {{A, queueOf({"a"})}, {B, queueOf({"b"})}};
    PlayerConfiguration before = self;
    self.setWallpaperChoice(Wallpaper::sameAs(A), A, {A, B}, std::nullopt);
    EXPECT_EQ(self, before);
}

TEST(DisplayModeSwitchTests, SetMirroredBothWays) {
    PlayerConfiguration configuration;
    configuration.mirrored = queueOf({"m"});
    configuration.surfaces.excludedDisplays = {B};
    configuration.surfaces.mirroredLockScreens = queueOf({"l"});
    configuration.individual[D] = queueOf({"d"});
    // Leaving mirrored mode fills one entry per listed display from queue "m", disabled for the
    // excluded B. The shared Lock Screen queue is split in the same call: A receives it as the
    // first display, and B links to A.
    configuration.setMirrored(false, {A, B}, std::nullopt);
    EXPECT_EQ(configuration.mode, DisplayMode::individual);
    EXPECT_EQ(configuration.individual.at(A), queueOf({"m"}));
    EXPECT_EQ(configuration.individual.at(B), disabled(queueOf({"m"})));
    EXPECT_EQ(configuration.individual.at(D), queueOf({"d"})); // outside the list: kept
    EXPECT_EQ(configuration.surfaces.lockScreens.at(A), queueOf({"l"}));
    EXPECT_EQ(configuration.surfaces.lockSameAs.at(B), A);

    PlayerConfiguration noItem = configuration;
    // Index 5 lies past the single item, so A's queue has no current item and "x" must not become
    // the mirrored queue.
    noItem.individual[A] = queueOf({"x"}, 5);
    noItem.setMirrored(true, {A, B}, std::nullopt);
    EXPECT_EQ(noItem.mirrored, queueOf({"m"})); // the preferred queue had no current item
    configuration.individual[B] = disabled(queueOf({"b"}));
    configuration.surfaces.desktopSameAs = {{A, B}};
    configuration.setMirrored(true, {A, B}, B);
    EXPECT_EQ(configuration.mode, DisplayMode::mirrored);
    EXPECT_EQ(configuration.mirrored,
              queueOf({"b"})); // excluded preferred display still counts, enabled copy
    EXPECT_TRUE(configuration.surfaces.desktopSameAs.empty());
    // The configuration is already mirrored, so naming A as the preferred display must not replace
    // queue "b" or touch anything else.
    PlayerConfiguration again = configuration;
    again.setMirrored(true, {A, B}, A);
    EXPECT_EQ(again, configuration);
}

TEST(DisplayModeSwitchTests, MirrorIfUniformNeedsEveryListedDisplayEnabledAndAgreeing) {
    PlayerConfiguration configuration = individualConfiguration();
    // B's queue carries the disabled flag, but B is not in excludedDisplays. The last call below
    // still mirrors, so it is the exclusion list that counts as disabled here, not the flag in the
    // queue.
    configuration.individual = {{A, queueOf({"a"})}, {B, disabled(queueOf({"a"}))}};
    configuration.surfaces.desktopSameAs = {{B, A}};
    configuration.surfaces.excludedDisplays = {C};
    // C is listed and excluded, which is enough to keep the configuration per display. In the last
    // call C is still excluded but not listed, and no longer matters.
    PlayerConfiguration withExcluded = configuration;
    withExcluded.mirrorIfUniform({A, B, C}, std::nullopt);
    EXPECT_EQ(withExcluded, configuration);
    // One display agrees with itself, but a list of one does not cause a switch to mirrored.
    PlayerConfiguration single = configuration;
    single.mirrorIfUniform({A}, std::nullopt);
    EXPECT_EQ(single, configuration);

    configuration.surfaces.slots[{A, SlotRole::desktop}] = SlotSettings{false, "a.png"};
    // B comes first this time and so acts as the primary display. The slot settings are taken from
    // the source A and stored under B.
    configuration.mirrorIfUniform({B, A}, std::nullopt);
    EXPECT_EQ(configuration.mode, DisplayMode::mirrored);
    EXPECT_EQ(configuration.mirrored, queueOf({"a"}));
    EXPECT_EQ(configuration.surfaces.slots.at({B, SlotRole::desktop}), (SlotSettings{false, "a.png"}));
}

TEST(DesktopSourceTests, MirroredPrimaryCanLeaveAndHandsTheLeadOn) {
    const DisplayList displays{A, B, C};
    PlayerConfiguration configuration;
    configuration.mirrored = queueOf({"m"});
    configuration.surfaces.slots[{A, SlotRole::desktop}] = SlotSettings{false, "a.png"};
    PlayerConfiguration viaChoice = configuration;
    viaChoice.setWallpaperChoice(Wallpaper::thisDisplayOnly(), A, displays, std::nullopt);
    EXPECT_EQ(viaChoice, configuration); // the choice cannot free the primary display

    // Unlike the wallpaper choice, an empty source does free the primary display. B, the next in
    // the list, takes the lead: C links to B, and B receives the slot settings that were stored
    // under A.
    configuration.setDesktopSource(std::nullopt, A, displays, std::nullopt);
    EXPECT_EQ(configuration.mode, DisplayMode::individual);
    EXPECT_EQ(configuration.surfaces.desktopSameAs, (std::map<UUID, UUID>{{C, B}}));
    EXPECT_EQ(configuration.surfaces.slots.at({B, SlotRole::desktop}), (SlotSettings{false, "a.png"}));
    EXPECT_EQ(configuration.desktopSource(A), A);

    // Both calls leave a default configuration as it was: a lone display has no group to leave,
    // and in mirrored mode A already shares its desktop with B.
    PlayerConfiguration alone;
    alone.setDesktopSource(std::nullopt, A, {A}, std::nullopt);
    EXPECT_EQ(alone, PlayerConfiguration());
    PlayerConfiguration withSource;
    withSource.setDesktopSource(B, A, displays, std::nullopt);
    EXPECT_EQ(withSource, PlayerConfiguration());
}

TEST(DesktopSourceTests, PerDisplaySources) {
    const DisplayList displays{A, B, C, D};
    PlayerConfiguration configuration = individualConfiguration();
    configuration.individual = {
        {A, queueOf({"a"})}, {B, queueOf({"b"})}, {C, queueOf({"b"})}, {D, queueOf({"d"})}};
    configuration.surfaces.desktopSameAs = {{C, B}};

    // A joins B's group: A and its follower E link to B and hold B's queue; D stays alone.
    const UUID E = display("EEEEEEEE-0000-4000-8000-000000000005");
    // C is itself a follower, so the link is made to its source B. E has to be linked to B as
    // well; left on A, it would depend on a display that no longer leads, and it would keep the
    // old queue "a".
    PlayerConfiguration join = configuration;
    join.individual[E] = queueOf({"a"});
    join.surfaces.desktopSameAs[E] = A;
    join.setDesktopSource(C, A, {A, B, C, D, E}, std::nullopt);
    EXPECT_EQ(join.mode, DisplayMode::individual);
    EXPECT_EQ(join.surfaces.desktopSameAs, (std::map<UUID, UUID>{{A, B}, {C, B}, {E, B}}));
    EXPECT_EQ(join.individual.at(A), queueOf({"b"}));
    EXPECT_EQ(join.individual.at(E), queueOf({"b"}));
    EXPECT_EQ(join.individual.at(D), queueOf({"d"}));

    // Everyone on B afterwards: back to mirrored.
    PlayerConfiguration uniform = configuration;
    // D still stores queue "d" when the call starts, yet its link to B is enough. Once A links to
    // B too, the whole list has one source and the mode changes, with B's queue as the mirrored
    // one.
    uniform.surfaces.desktopSameAs[D] = B;
    uniform.setDesktopSource(B, A, displays, std::nullopt);
    EXPECT_EQ(uniform.mode, DisplayMode::mirrored);
    EXPECT_EQ(uniform.mirrored, queueOf({"b"}));

    // C leaves B's group with a copy of B's queue.
    PlayerConfiguration leave = configuration;
    // An empty source means that the display stands alone. C held the group's only link, so the
    // map ends up empty.
    leave.setDesktopSource(std::nullopt, C, displays, std::nullopt);
    EXPECT_TRUE(leave.surfaces.desktopSameAs.empty());
    EXPECT_EQ(leave.individual.at(C), queueOf({"b"}));

    // A source that already leads back to the display swaps the lead; oneself is no source.
    PlayerConfiguration swap = configuration;
    // C already follows B, so a link from B to C alone would close a loop. C's link is dropped and
    // the single link left is B to C.
    swap.setDesktopSource(C, B, displays, std::nullopt);
    EXPECT_EQ(swap.surfaces.desktopSameAs, (std::map<UUID, UUID>{{B, C}}));
    PlayerConfiguration self = configuration;
    // Naming the display itself is not the same as giving an empty source: the call returns with
    // nothing changed.
    self.setDesktopSource(A, A, displays, std::nullopt);
    EXPECT_EQ(self, configuration);
}

} // namespace
} // namespace marivolt::testing
