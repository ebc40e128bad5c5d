// Assigning a queue to displays and surfaces, switching displays in and out of live wallpaper,
// the slots a surface drives and the upkeep of Lock Screen queues.
#include "ModelFixtures.hpp"

#include <gtest/gtest.h>

namespace marivolt::testing {
namespace {

using Choice = PlayerConfiguration::LockScreenChoice;

// Each link map reads follower to source, so B starts out following C for both its desktop and its
// Lock Screen. The list holds A and B and prefers B, so B ends up holding the queue and A is
// linked to it. No desktop has content yet, so the desktops are fed as well.
TEST(QueueAssignmentTests, LockScreenTargetFeedsEmptyDesktopsToo) {
    for (auto mode : {DisplayMode::individual, DisplayMode::mirrored}) {
        SCOPED_TRACE(mode == DisplayMode::individual ? "individual" : "mirrored");
        PlayerConfiguration configuration;
        configuration.mode = mode;
        configuration.surfaces.lockScreens[A] = queueOf({"old"});
        configuration.surfaces.lockSameAs = {{B, C}};
        configuration.surfaces.desktopSameAs = {{B, C}};
        PlayerQueue queue = queueOf({"new"});
        configuration.assign(queue, std::nullopt, SurfaceTarget::lockScreen, {A, B}, B);

        // The whole maps are compared, so leftovers count as failures: A's own "old" queue has to
        // go when A becomes a follower, and B's link to C has to go because B now holds a queue
        // itself.
        EXPECT_EQ(configuration.surfaces.lockScreens, (std::map<UUID, PlayerQueue>{{B, queue}}));
        EXPECT_EQ(configuration.surfaces.lockSameAs, (std::map<UUID, UUID>{{A, B}}));
        if (mode == DisplayMode::individual) {
            // C is not in the list {A, B} but still receives the queue, because writing B's
            // desktop goes through the display B follows.
            EXPECT_EQ(configuration.individual.at(C), queue); // B's desktop source
            EXPECT_EQ(configuration.individual.at(B), queue); // C's follower gets a copy
            EXPECT_EQ(configuration.mirrored, PlayerQueue{});
        } else {
            EXPECT_EQ(configuration.mirrored, queue);
        }
    }
}

// A Lock Screen assignment feeds the desktops only while none of them has content. Here A plays
// "desk" and B has no queue at all, and that one playing desktop is enough for B to be left
// without one too.
TEST(QueueAssignmentTests, LockScreenTargetLeavesPlayingDesktopsAlone) {
    PlayerConfiguration configuration = individualConfiguration();
    configuration.individual[A] = queueOf({"desk"});
    PlayerConfiguration before = configuration;
    // With no preferred display the queue lands on A, the first one listed, and B becomes its
    // follower rather than getting a second copy.
    configuration.assign(queueOf({"lock"}), std::nullopt, SurfaceTarget::lockScreen, {A, B}, std::nullopt);
    EXPECT_EQ(configuration.individual, before.individual);
    EXPECT_EQ(configuration.mirrored, before.mirrored);
    EXPECT_EQ(configuration.surfaces.lockScreens.at(A), queueOf({"lock"}));
    EXPECT_EQ(configuration.surfaces.lockSameAs, (std::map<UUID, UUID>{{B, A}}));

    // Excluded displays are not reached without a display; with one, only that display.
    PlayerConfiguration excluded = individualConfiguration();
    excluded.individual[A] = queueOf({"desk"});
    excluded.surfaces.excludedDisplays = {A};
    // A is the preferred display but also excluded, and without an explicit display the exclusion
    // wins: B holds the queue and A gets neither a queue nor a link.
    excluded.assign(queueOf({"lock"}), std::nullopt, SurfaceTarget::lockScreen, {A, B}, A);
    EXPECT_EQ(excluded.surfaces.lockScreens, (std::map<UUID, PlayerQueue>{{B, queueOf({"lock"})}}));
    // Naming A as the display reaches it although it is excluded. The reach is then A alone, so B
    // keeps its own "lock" queue and must not be linked to A.
    excluded.assign(queueOf({"x"}), A, SurfaceTarget::lockScreen, {A, B}, std::nullopt);
    EXPECT_EQ(excluded.surfaces.lockScreens.at(A), queueOf({"x"}));
    EXPECT_FALSE(excluded.surfaces.lockSameAs.count(B));
}

// A Lock Screen without a queue or link shows the same as the wallpaper. Changing only the desktop
// would therefore change it too, so the old desktop queue is first stored as that Lock Screen's
// own.
TEST(QueueAssignmentTests, DesktopTargetKeepsLockScreensThatShowedTheOldDesktop) {
    PlayerConfiguration configuration = individualConfiguration();
    configuration.individual = {{A, queueOf({"old"})}, {B, queueOf({"b"})}};
    configuration.assign(queueOf({"new"}), A, SurfaceTarget::desktop, {A, B}, std::nullopt);
    EXPECT_EQ(configuration.individual.at(A), queueOf({"new"}));
    EXPECT_EQ(configuration.individual.at(B), queueOf({"b"}));
    // Only A's desktop changed, so only A's Lock Screen is pinned, to "old". B's desktop still
    // shows "b" and its Lock Screen can go on following it.
    EXPECT_EQ(configuration.surfaces.lockScreens, (std::map<UUID, PlayerQueue>{{A, queueOf({"old"})}}));
    EXPECT_EQ(configuration.lockScreenChoice(B), Choice::sameAsWallpaper());

    // Nothing was showing: the Lock Screens simply follow the new desktop.
    PlayerConfiguration empty = individualConfiguration();
    empty.assign(queueOf({"new"}), A, SurfaceTarget::desktop, {A, B}, std::nullopt);
    EXPECT_TRUE(empty.surfaces.lockScreens.empty());

    // No display in individual mode changes the mirrored queue only.
    PlayerConfiguration noDisplay = individualConfiguration();
    noDisplay.individual = {{A, queueOf({"a"})}};
    noDisplay.surfaces.lockScreens[A] = queueOf({"l"});
    // The individual queues are not a fallback here: with no display to write to, the new queue
    // goes to the mirrored one and A keeps "a", although the mode stays individual.
    noDisplay.assign(queueOf({"new"}), std::nullopt, SurfaceTarget::desktop, {A}, std::nullopt);
    EXPECT_EQ(noDisplay.mirrored, queueOf({"new"}));
    EXPECT_EQ(noDisplay.individual.at(A), queueOf({"a"}));
}

// Resetting a Lock Screen means dropping its own queue and its link, so that it follows the
// desktop that has just received the new queue. Nothing is stored for it in this case.
TEST(QueueAssignmentTests, DesktopAndLockScreenResetsTheListedLockScreens) {
    PlayerConfiguration configuration;
    configuration.surfaces.lockScreens = {{A, queueOf({"a"})}, {C, queueOf({"c"})}};
    configuration.surfaces.lockSameAs = {{B, C}};
    configuration.surfaces.mirroredLockScreens = queueOf({"m"});
    configuration.assign(queueOf({"new"}), A, SurfaceTarget::desktopAndLockScreen, {A, B}, std::nullopt);
    // Mirrored: the single display does not narrow the reach. The shared queue is split first,
    // then both listed Lock Screens are reset; C is not listed and keeps its own.
    EXPECT_EQ(configuration.surfaces.lockScreens, (std::map<UUID, PlayerQueue>{{C, queueOf({"c"})}}));
    // B's link to C goes because B is reset, even though C, the source of that link, keeps its
    // queue.
    EXPECT_TRUE(configuration.surfaces.lockSameAs.empty());
    // The shared queue must not survive the split, or it would still stand for Lock Screens that
    // now have settings of their own.
    EXPECT_FALSE(configuration.surfaces.mirroredLockScreens);
    EXPECT_EQ(configuration.mirrored, queueOf({"new"}));
}

// An empty display list does not mean that nothing is reached. The displays are taken from the
// queues already stored: B from the desktops and C from the Lock Screens. B receives the queue and
// C's own queue is replaced by a link to B.
TEST(QueueAssignmentTests, EmptyListWorksOnDisplaysThatHaveQueues) {
    PlayerConfiguration configuration = individualConfiguration();
    configuration.individual = {{B, queueOf({"b"})}};
    configuration.surfaces.lockScreens = {{C, queueOf({"c"})}};
    configuration.assign(queueOf({"lock"}), std::nullopt, SurfaceTarget::lockScreen, {}, std::nullopt);
    EXPECT_EQ(configuration.surfaces.lockScreens, (std::map<UUID, PlayerQueue>{{B, queueOf({"lock"})}}));
    EXPECT_EQ(configuration.surfaces.lockSameAs, (std::map<UUID, UUID>{{C, B}}));
}

// One table over one, two and three displays, both modes and every target. Each display starts
// with a desktop queue of its own ("old" plus its name) and the mirrored queue is "old-m"; with
// `content` those queues have a current item, without it they are empty.
TEST(QueueAssignmentTests, AssignTable) {
    // The cases fill these fields by position, so a new field or a change of order has to be made
    // in every row too. The first fields are the input of assign, and those from mirroredGetsQueue
    // on are the expected result.
    struct Case {
        const char* name;
        DisplayMode mode;
        DisplayList displays;
        std::optional<UUID> display;
        // No target writes the desktop without pinning any Lock Screen, unlike the desktop target.
        // In the row "2 individual, no target", B's desktop changes and no Lock Screen queue is
        // stored.
        std::optional<SurfaceTarget> target;
        // The display that should hold a Lock Screen queue shared by several displays. The others
        // are then expected in lockSameAs, pointing to it.
        std::optional<UUID> preferring;
        bool content;
        bool mirroredGetsQueue;
        std::vector<UUID> desktopsGettingQueue;
        std::vector<UUID> lockScreensKeepingOldDesktop; // pinned to what they showed
        std::map<UUID, UUID> lockSameAs;
        // Only displays that store the queue themselves belong here. A display that shows it
        // through a link is listed in lockSameAs instead.
        std::vector<UUID> lockScreensGettingQueue;
    };
    // A single display narrows the reach differently by target. In mirrored mode, a desktop
    // assignment to B pins the Lock Screens of both A and B to "old-m", since both showed the
    // mirrored queue, while a Lock Screen assignment to B touches B's Lock Screen alone. In
    // individual mode, Lock Screens preferring C with empty desktops feed C's desktop only, and A
    // and B keep their old ones.
    const Case cases[] = {
        {"1 mirrored, both places",
         DisplayMode::mirrored,
         {A},
         A,
         SurfaceTarget::desktopAndLockScreen,
         std::nullopt,
         true,
         true,
         {},
         {},
         {},
         {}},
        {"1 individual, desktop with content",
         DisplayMode::individual,
         {A},
         A,
         SurfaceTarget::desktop,
         std::nullopt,
         true,
         false,
         {A},
         {A},
         {},
         {}},
        {"1 individual, desktop without content",
         DisplayMode::individual,
         {A},
         A,
         SurfaceTarget::desktop,
         std::nullopt,
         false,
         false,
         {A},
         {},
         {},
         {}},
        {"2 individual, desktop, no display",
         DisplayMode::individual,
         {A, B},
         std::nullopt,
         SurfaceTarget::desktop,
         std::nullopt,
         true,
         true,
         {},
         {A, B},
         {},
         {}},
        {"2 individual, no target",
         DisplayMode::individual,
         {A, B},
         B,
         std::nullopt,
         std::nullopt,
         true,
         false,
         {B},
         {},
         {},
         {}},
        {"2 mirrored, desktop, one display",
         DisplayMode::mirrored,
         {A, B},
         B,
         SurfaceTarget::desktop,
         std::nullopt,
         true,
         true,
         {},
         {A, B},
         {},
         {}},
        {"3 mirrored, Lock Screen of B, empty desktops",
         DisplayMode::mirrored,
         {A, B, C},
         B,
         SurfaceTarget::lockScreen,
         std::nullopt,
         false,
         true,
         {},
         {},
         {},
         {B}},
        {"3 individual, Lock Screens preferring C, with content",
         DisplayMode::individual,
         {A, B, C},
         std::nullopt,
         SurfaceTarget::lockScreen,
         C,
         true,
         false,
         {},
         {},
         {{A, C}, {B, C}},
         {C}},
        {"3 individual, Lock Screens preferring C, empty desktops",
         DisplayMode::individual,
         {A, B, C},
         std::nullopt,
         SurfaceTarget::lockScreen,
         C,
         false,
         false,
         {C},
         {},
         {{A, C}, {B, C}},
         {C}},
        {"3 individual, both places on C",
         DisplayMode::individual,
         {A, B, C},
         C,
         SurfaceTarget::desktopAndLockScreen,
         std::nullopt,
         true,
         false,
         {C},
         {},
         {},
         {}},
    };
    const PlayerQueue queue = queueOf({"new"});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PlayerConfiguration configuration;
        configuration.mode = c.mode;
        // Each old queue has one item, so index 0 points at it and index 1 is past the end. That
        // is how a queue counts as having no content here although its item list is not empty.
        const std::int64_t index = c.content ? 0 : 1;
        // The name takes the first character of the display's UUID, which tells the old queues
        // apart so that a queue pinned to the wrong display shows up as a difference.
        auto oldQueue = [&](const UUID& d) { return queueOf({"old-" + d.uuidString().substr(0, 1)}, index); };
        for (const auto& d : c.displays)
            configuration.individual[d] = oldQueue(d);
        // This is set in individual mode too, so that a write to the mirrored queue that should
        // not happen is noticed.
        configuration.mirrored = queueOf({"old-m"}, index);
        configuration.assign(queue, c.display, c.target, c.displays, c.preferring);

        EXPECT_EQ(configuration.mirrored, c.mirroredGetsQueue ? queue : queueOf({"old-m"}, index));
        for (const auto& d : c.displays) {
            // Displays that are not expected to change are checked as well, against the old queue
            // rebuilt with the same index.
            bool gets = std::find(c.desktopsGettingQueue.begin(), c.desktopsGettingQueue.end(), d) !=
                        c.desktopsGettingQueue.end();
            EXPECT_EQ(configuration.individual.at(d), gets ? queue : oldQueue(d)) << d.uuidString();
        }
        std::map<UUID, PlayerQueue> lockScreens;
        // What a Lock Screen showed depends on the mode: every display showed "old-m" when
        // mirrored, and its own queue otherwise. The expected pinned queue is chosen the same way.
        for (const auto& d : c.lockScreensKeepingOldDesktop)
            lockScreens[d] = c.mode == DisplayMode::mirrored ? queueOf({"old-m"}, index) : oldQueue(d);
        for (const auto& d : c.lockScreensGettingQueue)
            lockScreens[d] = queue;
        // The complete maps must match, so a Lock Screen that was pinned or linked without need
        // fails the case as well.
        EXPECT_EQ(configuration.surfaces.lockScreens, lockScreens);
        EXPECT_EQ(configuration.surfaces.lockSameAs, c.lockSameAs);
    }
}

// Being switched off is recorded in two places that have to agree: the display is in the excluded
// set and its desktop queue is disabled. Switching on has to undo both.
TEST(DisplayInclusionTests, SwitchingLiveWallpaperOff) {
    // A display without a queue gets a disabled default queue; switching back only re-enables.
    PlayerConfiguration configuration = individualConfiguration();
    configuration.setUsesMarivolt(false, A, {A, B}, std::nullopt);
    EXPECT_EQ(configuration.individual.at(A), disabled(PlayerQueue{}));
    EXPECT_TRUE(configuration.isExcluded(A));
    configuration.setUsesMarivolt(true, A, {A, B}, std::nullopt);
    EXPECT_EQ(configuration.individual.at(A), PlayerQueue{});
    EXPECT_FALSE(configuration.isExcluded(A));
    // Switching on a display that has no queue only removes the exclusion. It must not create a
    // default queue, unlike switching off.
    PlayerConfiguration noQueue = individualConfiguration();
    noQueue.surfaces.excludedDisplays = {B};
    noQueue.setUsesMarivolt(true, B, {A, B}, std::nullopt);
    EXPECT_TRUE(noQueue.individual.empty());
    EXPECT_TRUE(noQueue.surfaces.excludedDisplays.empty());

    // Mirrored: the primary display hands its desktop slot to the next primary.
    PlayerConfiguration mirrored;
    mirrored.surfaces.slots[{A, SlotRole::desktop}] = SlotSettings{false, "a.png"};
    PlayerConfiguration secondary = mirrored;
    // B is second in the list and not the primary display, so switching it off moves no slot
    // settings. The copy keeps this check apart from the next one.
    secondary.setUsesMarivolt(false, B, {A, B}, std::nullopt);
    EXPECT_FALSE(secondary.surfaces.slots.count({B, SlotRole::desktop}));
    // Without a stated primary display, A counts as primary because it comes first. Once A is off,
    // B is next and takes over the still image "a.png".
    mirrored.setUsesMarivolt(false, A, {A, B}, std::nullopt);
    EXPECT_EQ(mirrored.surfaces.slots.at({B, SlotRole::desktop}), (SlotSettings{false, "a.png"}));
}

// Followers depend on their source, so a source that is switched off must be replaced first. B
// comes before C in the list and takes over, C is pointed at B, and A's queue and slot settings
// pass to B.
TEST(DisplayInclusionTests, SwitchingOffADesktopSourcePromotesItsFirstFollower) {
    PlayerConfiguration configuration = individualConfiguration();
    configuration.individual = {{A, queueOf({"a"})}, {B, queueOf({"a"})}, {C, queueOf({"a"})}};
    configuration.surfaces.desktopSameAs = {{C, A}, {B, A}};
    configuration.surfaces.excludedDisplays = {B};
    configuration.surfaces.slots[{A, SlotRole::desktop}] = SlotSettings{false, "a.png"};
    configuration.setUsesMarivolt(false, A, {A, B, C}, std::nullopt);

    // B is promoted although it is excluded. Its own link is removed, since a source must not
    // follow another display, and C's link is rewritten from A to B.
    EXPECT_EQ(configuration.surfaces.desktopSameAs, (std::map<UUID, UUID>{{C, B}}));
    EXPECT_EQ(configuration.individual.at(B), disabled(queueOf({"a"}))); // B itself is excluded
    EXPECT_EQ(configuration.individual.at(A), disabled(queueOf({"a"})));
    EXPECT_EQ(configuration.surfaces.slots.at({B, SlotRole::desktop}), (SlotSettings{false, "a.png"}));
    EXPECT_EQ(configuration.desktopSource(C), B);
    // A is left without a link, so it counts as its own source again.
    EXPECT_EQ(configuration.desktopSource(A), A);

    // A follower that is switched off just stops following.
    PlayerConfiguration follower = individualConfiguration();
    follower.individual = {{A, queueOf({"a"})}, {B, queueOf({"a"})}};
    follower.surfaces.desktopSameAs = {{B, A}};
    // No promotion is needed here, because nothing follows B. It keeps its copy of the queue, now
    // disabled, and A goes on playing.
    follower.setUsesMarivolt(false, B, {A, B}, std::nullopt);
    EXPECT_TRUE(follower.surfaces.desktopSameAs.empty());
    EXPECT_EQ(follower.individual.at(B), disabled(queueOf({"a"})));
    EXPECT_EQ(follower.individual.at(A), queueOf({"a"}));
}

// The two questions have different rules. The queue lookup follows links and respects exclusion,
// but does not look at the index. The content check wants a current item, but does not mind
// whether the queue is enabled.
TEST(DisplayInclusionTests, EnabledDesktopQueueAndDesktopContent) {
    PlayerConfiguration configuration = individualConfiguration();
    configuration.individual = {{A, queueOf({"a"}, 3)}};
    configuration.surfaces.desktopSameAs = {{B, A}};
    configuration.surfaces.excludedDisplays = {C};
    // B has no queue of its own and gets A's through the link. Index 3 is past the single item,
    // and the queue is still returned unchanged.
    EXPECT_EQ(configuration.enabledDesktopQueue(B), queueOf({"a"}, 3));
    EXPECT_FALSE(configuration.enabledDesktopQueue(C));
    EXPECT_FALSE(configuration.enabledDesktopQueue(std::nullopt));
    EXPECT_FALSE(configuration.hasDesktopContent()); // index out of range
    configuration.individual[D] = disabled(queueOf({"d"}));
    EXPECT_TRUE(configuration.hasDesktopContent()); // disabled queues count
    configuration.mode = DisplayMode::mirrored;
    // In mirrored mode no display is needed, and the fresh mirrored queue is returned even though
    // it has no items. An empty queue is not the same as no queue.
    EXPECT_EQ(configuration.enabledDesktopQueue(std::nullopt), PlayerQueue{});
}

// A surface drives the slot of its own display and those of the displays linked to it. C is linked
// to A's desktop too, but drops out because it is excluded. The results are vectors, so the order
// is part of what is checked.
TEST(SurfaceSlotTests, SlotsDrivenByASurface) {
    PlayerConfiguration configuration = individualConfiguration();
    configuration.surfaces.desktopSameAs = {{B, A}, {C, A}};
    configuration.surfaces.excludedDisplays = {C};
    configuration.surfaces.lockScreens[A] = queueOf({"l"});
    configuration.surfaces.lockSameAs = {{B, A}};
    EXPECT_EQ(configuration.slots(SurfaceID::desktop(A), {A, B, C}),
              (std::vector<SlotKey>{{A, SlotRole::desktop}, {B, SlotRole::desktop}}));
    EXPECT_EQ(configuration.slots(SurfaceID::lockScreen(A), {A, B, C}),
              (std::vector<SlotKey>{{A, SlotRole::lockScreen}, {B, SlotRole::lockScreen}}));
    // B has no Lock Screen queue of its own. Its link to A's is enough to make it separate from
    // the desktop.
    EXPECT_TRUE(configuration.hasSeparateLockScreen(B));

    // A source slot that shows a still image drives nothing.
    configuration.surfaces.slots[{A, SlotRole::desktop}] = SlotSettings{false, "a.png"};
    // The whole result is empty, not just A's part: B's slot shows what A's slot shows, so with a
    // still image there it needs no player either.
    EXPECT_TRUE(configuration.slots(SurfaceID::desktop(A), {A, B, C}).empty());

    PlayerConfiguration mirrored;
    // With no Lock Screen queues stored, the shared desktop surface also drives the Lock Screens.
    // All the desktop slots come first, then all the Lock Screen slots.
    EXPECT_EQ(mirrored.slots(SurfaceID::desktops(), {A, B}),
              (std::vector<SlotKey>{{A, SlotRole::desktop},
                                    {B, SlotRole::desktop},
                                    {A, SlotRole::lockScreen},
                                    {B, SlotRole::lockScreen}}));
}

TEST(LockScreenUpkeepTests, RemoveAndUpdate) {
    PlayerConfiguration configuration;
    configuration.surfaces.mirroredLockScreens = queueOf({"m"});
    configuration.surfaces.lockScreens = {{A, queueOf({"a"})}, {B, queueOf({"b"})}};
    configuration.individual[A] = queueOf({"a"});
    const PlayerConfiguration original = configuration;
    // The check for an empty list has to come first, since front() on an empty vector is
    // undefined. The lambda keeps only the pointer, which is fine for the string literals passed
    // here.
    auto named = [](const char* id) {
        return [id](const PlayerQueue& q) { return !q.items.empty() && q.items.front().marivoltId == id; };
    };

    PlayerConfiguration never = configuration;
    // The return value tells whether anything was changed. With no match it is false and the
    // configuration stays equal to the original.
    EXPECT_FALSE(never.removeLockScreenQueues([](const PlayerQueue&) { return false; }));
    EXPECT_EQ(never, original);

    PlayerConfiguration removed = configuration;
    EXPECT_TRUE(removed.removeLockScreenQueues(named("a")));
    EXPECT_EQ(removed.surfaces.lockScreens.size(), 1u);
    // A's desktop queue also holds "a" and would match the predicate, so this shows that only Lock
    // Screen queues are searched.
    EXPECT_EQ(removed.individual, original.individual); // desktops untouched

    PlayerConfiguration emptied = configuration;
    // A queue left without items by the edit is removed rather than stored empty, so the optional
    // shared queue is unset afterwards.
    EXPECT_TRUE(emptied.updateLockScreenQueues(named("m"), [](PlayerQueue& q) { q.items.clear(); }));
    EXPECT_FALSE(emptied.surfaces.mirroredLockScreens);

    PlayerConfiguration refreshed = configuration;
    // Without a predicate the edit runs on the shared queue and on each display's own. Index 4 is
    // past their single items, but the queues still have items and are therefore kept.
    EXPECT_TRUE(refreshed.updateLockScreenQueues([](PlayerQueue& q) { q.index = 4; }));
    EXPECT_EQ(refreshed.surfaces.mirroredLockScreens->index, 4);
    EXPECT_EQ(refreshed.surfaces.lockScreens.at(B).index, 4);

    PlayerConfiguration none;
    // A fresh configuration has no Lock Screen queues, so there is nothing to edit and the result
    // is false.
    EXPECT_FALSE(none.updateLockScreenQueues([](PlayerQueue& q) { q.index = 1; }));
}

} // namespace
} // namespace marivolt::testing
