// The promotion coordinator as scripted event tables on the manual clock. Each step gives its
// input (hover reports, source maps, scrolling and enable changes, cancel, main-executor turns,
// clock steps) and every publish request it must cause, in order, written as
// "reason|active|entries" for a publish and "reason|skipped" for a request that changed nothing.
// An entry is "id@x,y" ("id@-" without a location), with "+" when its transform is on. After
// every step the invariants are checked: the active card has no exit, is the last entry drawn,
// and is the only card whose transform can be on.

#include "MarivoltUI/Promotion/CardPromotionCoordinator.hpp"
#include "MarivoltUI/Promotion/CardPromotionCoordinatorStore.hpp"

#include "Platform/core/Clock.hpp"
#include "Platform/core/MainExecutor.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <limits>

using namespace marivolt;
namespace core = platform::core;
using platform::graphics::Point;
using platform::graphics::Rect;

namespace {

using Coordinator = CardPromotionCoordinator<std::string>;
using Source = Coordinator::Source;

CardPromotionID card(const char* name) {
    return CardPromotionID(std::string(name));
}

// The %g format drops trailing zeros, so 10.0 prints as "10" and 10.5 as "10.5", which is how the
// tables below spell coordinates.
std::string number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// With B active and lifted while A exits, this gives "B|A@10,5 B@20,6+". An empty snapshot gives
// "-|", the ending seen in rows where the last card has gone.
std::string describe(const Coordinator::Snapshot& snapshot) {
    std::string text = snapshot.activeID ? snapshot.activeID->description() : "-";
    text += '|';
    for (std::size_t i = 0; i < snapshot.rendered.size(); ++i) {
        const auto& entry = snapshot.rendered[i];
        if (i)
            text += ' ';
        text += entry.id.description() + "@";
        text +=
            entry.hoverLocation ? number(entry.hoverLocation->x) + "," + number(entry.hoverLocation->y) : "-";
        if (entry.transformIsActive)
            text += '+';
    }
    return text;
}

// Declared ahead because Step's function takes the fixture by reference, while the fixture's run()
// takes a list of steps.
class CoordinatorScript;

// One row of a script. The publishes must match the log exactly, in number and order, so an empty
// list states that the action caused no publish request at all, not even a skipped one.
struct Step {
    std::string what;
    std::function<void(CoordinatorScript&)> act;
    std::vector<std::string> publishes;
};

// The members are public, not protected, because the step lambdas receive a reference to this base
// class, and a derived test class may not reach protected members through such a reference.
class CoordinatorScript : public ::testing::Test {
public:
    void SetUp() override {
        core::MainExecutor::shared().runUntilIdle();
        // For a real publish the snapshot is read inside the callback and already holds the new
        // value. A skipped request logs its reason alone, since the snapshot did not change.
        coordinator->setPublishObserver([this](const std::string& reason, bool published) {
            log.push_back(published ? reason + "|" + describe(coordinator->snapshot.get())
                                    : reason + "|skipped");
        });
    }
    void TearDown() override {
        // A waiting task can keep the coordinator alive after the fixture has dropped it, and the
        // observer points back at the fixture. Cancelling and draining here ends that work while
        // the clock and the log still exist.
        coordinator->cancel();
        core::MainExecutor::shared().runUntilIdle();
    }

    void run(const std::vector<Step>& steps) {
        for (const auto& step : steps) {
            // Cleared before each step, so work that was left queued is charged to the step in
            // which it finally runs. The check is not fatal, so later rows still run after a
            // mismatch.
            log.clear();
            step.act(*this);
            EXPECT_EQ(log, step.publishes) << "step: " << step.what;
            checkInvariants(step.what);
        }
    }

    // Checks the live state and the published snapshot separately, because the two can differ
    // after a skipped publish. A fatal check leaves this function but not the script.
    void checkInvariants(const std::string& what) {
        auto snapshot = coordinator->snapshot.get();
        const auto& active = coordinator->activeID();
        if (active) {
            EXPECT_FALSE(coordinator->isExiting(*active)) << what;
            // The published snapshot may be a skipped publish behind; what would be drawn now
            // always ends with the active card.
            auto rendered = coordinator->renderedSources();
            ASSERT_FALSE(rendered.empty()) << what;
            EXPECT_EQ(rendered.back().id, *active) << what;
        }
        if (snapshot.activeID) {
            // Must be fatal, because calling back() on an empty list is undefined.
            ASSERT_FALSE(snapshot.rendered.empty()) << what;
            EXPECT_EQ(snapshot.rendered.back().id, *snapshot.activeID) << what;
        }
        // The transform may be off while a card is active, as it is before the first turn, but it
        // may not be on for any other card or with no card active.
        if (coordinator->transformActiveID()) {
            ASSERT_TRUE(active.has_value()) << what;
            EXPECT_EQ(*coordinator->transformActiveID(), *active) << what;
        }
        for (const auto& entry : snapshot.rendered) {
            if (entry.transformIsActive) {
                EXPECT_TRUE(snapshot.activeID && entry.id == *snapshot.activeID) << what;
            }
        }
    }

    // Inputs.
    void hover(const char* name, std::optional<Point> location, bool tracking = true,
               bool scrolling = false) {
        auto id = card(name);
        // A name missing from frames, such as "Z", is reported with no source instead of failing,
        // which is how the tables produce a report without a source.
        auto found = frames.find(name);
        std::optional<Source> source;
        if (found != frames.end())
            source = Source{found->second, std::string("payload ") + name};
        coordinator->hoverChanged(id, source, location, tracking, scrolling, context);
    }
    // A report with tracking on but no card: the pointer is over none of them, so the active card
    // begins its exit.
    void leave() {
        coordinator->hoverChanged(std::nullopt, std::nullopt, std::nullopt, true, false, context);
    }
    // Replaces the whole source map, so a card left out of names loses its source. Unlike hover(),
    // an unknown name throws from at(), which exposes a mistyped table.
    void sources(std::initializer_list<const char*> names, const std::string& reason) {
        Coordinator::Sources map;
        for (const char* name : names)
            map.emplace(card(name), Source{frames.at(name), std::string("payload ") + name});
        coordinator->updateSources(std::move(map), context, reason);
    }
    void turn() { core::MainExecutor::shared().runUntilIdle(); }
    // The first turn lets tasks that were just started reach their wait on the clock. Without it
    // they would begin waiting after the advance and finish late. The second turn runs whatever
    // the advance made due.
    void pass(double seconds) {
        turn();
        clock.advance(
            std::chrono::duration_cast<core::Clock::Duration>(std::chrono::duration<double>(seconds)));
        turn();
    }

    // The diagnostics and the coordinator are built from this clock, and the coordinator from the
    // diagnostics as well, so the order of these declarations matters.
    core::ManualClock clock;
    std::shared_ptr<CardPromotionDiagnostics> diagnostics = CardPromotionDiagnostics::make(false, clock);
    std::shared_ptr<Coordinator> coordinator = std::make_shared<Coordinator>(clock, *diagnostics);
    std::optional<std::string> context;
    std::map<std::string, Rect> frames{
        {"A", Rect(0, 0, 100, 80)}, {"B", Rect(110, 0, 100, 80)}, {"C", Rect(220, 0, 100, 80)}};
    std::vector<std::string> log;
};

TEST_F(CoordinatorScript, ANewCardIsDrawnUntransformedAndLiftedOneTurnLaterAndJitterIsIgnored) {
    run({
        {"hover A, then queue the drawing of what was published",
         [](auto& s) {
             s.hover("A", Point{10, 5});
             // Posted after the hover, yet the next step expects "drawn" before the transform. The
             // activation therefore has to let work already queued behind it run first, which is
             // what gives the flat drawing its chance.
             core::MainExecutor::shared().post([&s] { s.log.push_back("drawn"); });
         },
         {"trackedActive|A|A@10,5"}},
        {"the next turn: the drawing runs first, then the transform switches on",
         [](auto& s) { s.turn(); },
         {"drawn", "activateTransform|A|A@10,5+"}},
        {"moved 0.4 points",
         [](auto& s) {
             // Both axes moved by 0.4, under the threshold of 0.5, so not even a skipped request
             // is logged.
             s.hover("A", Point{10.4, 5.4});
         },
         {}},
        {"moved 0.5 points in x only",
         [](auto& s) {
             // Measured from the stored 10, not from the ignored 10.4, this is a move of exactly
             // 0.5, which counts. Slow movement in small steps is therefore still followed, and
             // one axis is enough.
             s.hover("A", Point{10.5, 5});
         },
         {"trackedLocation|A|A@10.5,5+"}},
        {"moved -0.5 points in y only",
         [](auto& s) {
             s.hover("A", Point{10.5, 4.5});
         },
         {"trackedLocation|A|A@10.5,4.5+"}},
        {"the location vanishes", [](auto& s) { s.hover("A", std::nullopt); }, {"trackedLocation|A|A@-+"}},
        {"still none", [](auto& s) { s.hover("A", std::nullopt); }, {}},
        {"and comes back",
         [](auto& s) {
             // Going from no location to a location counts as a change whatever the distance.
             s.hover("A", Point{1, 1});
         },
         {"trackedLocation|A|A@1,1+"}},
        {"no later task changes anything", [](auto& s) { s.pass(1); }, {}},
    });
}

TEST_F(CoordinatorScript, SwitchingCardsInOneTurnNeverLiftsTheFirst) {
    run({
        {"A then B before the main executor turns",
         [](auto& s) {
             // No turn runs between the two reports, so A's activation is still pending when B
             // takes over and must come to nothing.
             s.hover("A", Point{10, 5});
             // A switch makes two publishes: first A's exit with no active card, then B as active.
             // The clock has not moved, so A is due for removal 0.26 s from here, which the last
             // two steps reach as 0.25 + 0.01.
             s.hover("B", Point{20, 6});
         },
         {"trackedActive|A|A@10,5", "beginExit:activeChanged|-|A@10,5", "trackedActive|B|A@10,5 B@20,6"}},
        {"one turn: only B's transform switches on",
         [](auto& s) { s.turn(); },
         {"activateTransform|B|A@10,5 B@20,6+"}},
        {"A stays drawn until 0.26 s pass", [](auto& s) { s.pass(0.25); }, {}},
        {"then goes", [](auto& s) { s.pass(0.01); }, {"exitRemoval:activeChanged|B|B@20,6+"}},
    });
}

TEST_F(CoordinatorScript, LeavingKeepsTheCardDrawnForTheExitAndReenteringCancelsIt) {
    run({
        {"hover A and lift it",
         [](auto& s) {
             s.hover("A", Point{10, 5});
             s.turn();
         },
         {"trackedActive|A|A@10,5", "activateTransform|A|A@10,5+"}},
        {"the pointer leaves every card",
         [](auto& s) { s.leave(); },
         {"beginExit:trackingNoSource|-|A@10,5"}},
        {"0.1 s later A is still drawn, untransformed", [](auto& s) { s.pass(0.1); }, {}},
        {"re-entering A cancels its exit",
         [](auto& s) {
             // Cancelling the exit takes A out of the exiting cards before it becomes active
             // again, so the publish in between shows nothing. A then starts flat, like a new
             // card.
             s.hover("A", Point{12, 5});
         },
         {"cancelExit|-|", "trackedActive|A|A@12,5"}},
        {"its transform switches on again", [](auto& s) { s.turn(); }, {"activateTransform|A|A@12,5+"}},
        {"past the old deadline the cancelled task changes nothing", [](auto& s) { s.pass(0.3); }, {}},
        {"leave again", [](auto& s) { s.leave(); }, {"beginExit:trackingNoSource|-|A@12,5"}},
        {"0.26 s: removed", [](auto& s) { s.pass(0.26); }, {"exitRemoval:trackingNoSource|-|"}},
        {"a report without a source while nothing is active",
         [](auto& s) {
             s.hover("Z", Point{1, 1});
         },
         {}},
    });
    // Checks the coordinator's own record, since a snapshot without A would not prove that its
    // exit was cleared.
    EXPECT_FALSE(coordinator->isExiting(card("A")));
}

TEST_F(CoordinatorScript, ReportsWhileTrackingIsOffChangeNothing) {
    // Counts change notifications apart from the publish log, to show that ignored reports do not
    // reach subscribers either.
    int notified = 0;
    auto subscription = coordinator->objectWillChange.sink([&](auto) { ++notified; });
    run({
        {"tracking off on an empty coordinator",
         [](auto& s) {
             s.hover("A", Point{1, 1}, false);
         },
         {}},
        {"no task was started", [](auto& s) { s.pass(1); }, {}},
        {"tracking off with A active",
         [](auto& s) {
             s.hover("A", Point{1, 1});
             s.turn();
             // Activating A is just preparation; clearing the log limits the comparison to the two
             // reports sent with tracking off.
             s.log.clear();
             s.hover("B", Point{1, 1}, false);
             // Has neither a card nor tracking, and says that scrolling is on. With tracking on, a
             // missing card would end A's promotion; here it must not.
             s.coordinator->hoverChanged(std::nullopt, std::nullopt, std::nullopt, false, true, s.context);
         },
         {}},
    });
    EXPECT_EQ(coordinator->activeID(), card("A"));
    // The two notifications are A becoming active and its transform switching on.
    EXPECT_EQ(notified, 2);
}

TEST_F(CoordinatorScript, SourceUpdatesWithoutTheActiveCardOrAnExitingCardsSource) {
    run({
        {"the first sources change nothing drawn",
         [](auto& s) {
             // Sources alone draw nothing, so the request is made and skipped.
             s.sources({"A", "B", "C"}, "appear");
         },
         {"updateSources:appear|skipped"}},
        {"A active and lifted",
         [](auto& s) {
             s.hover("A", Point{3, 4});
             s.turn();
         },
         {"trackedActive|A|A@3,4", "activateTransform|A|A@3,4+"}},
        // The map is replaced first, so A's exit captures no source and it vanishes at once.
        {"membership without A",
         [](auto& s) {
             // The exit has already published the empty picture, so the update's own request,
             // which comes second, finds nothing new.
             s.sources({"B", "C"}, "membership");
         },
         {"beginExit:missingSource|-|", "updateSources:membership|skipped"}},
        {"the exit's removal is skipped as well",
         [](auto& s) { s.pass(0.26); },
         {"exitRemoval:missingSource|skipped"}},
        {"B active, then C: B exits with its source",
         [](auto& s) {
             // B needs an exit that did capture a source, in contrast to A's above, so that
             // dropping the source later has something to remove from the drawing.
             s.hover("B", Point{5, 5});
             s.hover("C", Point{6, 6});
             s.turn();
         },
         {"trackedActive|B|B@5,5", "beginExit:activeChanged|-|B@5,5", "trackedActive|C|B@5,5 C@6,6",
          "activateTransform|C|B@5,5 C@6,6+"}},
        {"B's source dropped: its exit ends at once",
         [](auto& s) { s.sources({"C"}, "membership"); },
         {"updateSources:membership:sourceMissing|C|C@6,6+"}},
        {"B's old exit task changes nothing", [](auto& s) { s.pass(0.3); }, {}},
    });
    // A's exit was recorded although it drew nothing, which is why its removal still made a
    // request. Both records must be gone, not just the drawn entries.
    EXPECT_FALSE(coordinator->isExiting(card("A")));
    EXPECT_FALSE(coordinator->isExiting(card("B")));
}

TEST_F(CoordinatorScript, ScrollingEndsThePromotionAndMarksExitsAsNeedingALiveSource) {
    // The clock stands still until the last step, so A's exit from the switch and B's from the
    // scroll fall due together, and the expected order is the one in which they began. Marking a
    // card as needing a live source does not alter the snapshot, so that request is skipped; a
    // second scroll report finds both cards marked and makes no request.
    run({
        {"scrolling with nothing active or exiting",
         [](auto& s) { s.coordinator->scrollingChanged(true, true, s.context); },
         {}},
        {"A exiting, B active and lifted",
         [](auto& s) {
             s.sources({"A", "B"}, "appear");
             s.hover("A", Point{1, 2});
             s.hover("B", Point{3, 4});
             s.turn();
         },
         {"updateSources:appear|skipped", "trackedActive|A|A@1,2", "beginExit:activeChanged|-|A@1,2",
          "trackedActive|B|A@1,2 B@3,4", "activateTransform|B|A@1,2 B@3,4+"}},
        {"scrolling starts",
         [](auto& s) { s.coordinator->scrollingChanged(true, true, s.context); },
         {"beginExit:scroll|-|A@1,2 B@3,4", "scrollLiveSourceRequired|skipped"}},
        {"scrolling again marks nothing new",
         [](auto& s) { s.coordinator->scrollingChanged(true, true, s.context); },
         {}},
        {"scrolling stops with the host enabled",
         [](auto& s) { s.coordinator->scrollingChanged(false, true, s.context); },
         {}},
        {"A's exit ends first, then B's",
         [](auto& s) { s.pass(0.26); },
         {"exitRemoval:activeChanged|-|B@3,4", "exitRemoval:scroll|-|"}},
    });
}

TEST_F(CoordinatorScript, ScrollMarksAndDisabledHostExits) {
    sources({"A", "B"}, "appear");
    hover("A", Point{1, 2});
    hover("B", Point{3, 4});
    turn();
    // B is active and is sent into its exit by this call, while A was exiting already. Both end up
    // marked.
    coordinator->scrollingChanged(true, true, context);
    EXPECT_TRUE(coordinator->requiresLiveSource(card("A")));
    EXPECT_TRUE(coordinator->requiresLiveSource(card("B")));
    // Re-entering B clears its exit and its mark; a later exit that needs no live source is not marked.
    hover("B", Point{3, 4});
    EXPECT_FALSE(coordinator->requiresLiveSource(card("B")));
    log.clear();
    // Scrolling has stopped but the host is disabled, so the active B exits under its own reason
    // instead of staying promoted.
    coordinator->scrollingChanged(false, false, context);
    EXPECT_EQ(log, (std::vector<std::string>{"beginExit:disabledAfterScroll|-|A@1,2 B@3,4"}));
    EXPECT_FALSE(coordinator->requiresLiveSource(card("B")));
    // A still carries its mark from the scroll. Entering it makes it active again, so the exit
    // below is a new one and A moves behind B in the drawing order.
    hover("A", Point{1, 2});
    log.clear();
    coordinator->exitActive(context, "disabled", false);
    EXPECT_EQ(log, (std::vector<std::string>{"beginExit:disabled|-|B@3,4 A@1,2"}));
}

TEST_F(CoordinatorScript, ExitingCardsAreDrawnInTheOrderTheirExitsBegan) {
    run({
        {"A, B, C in turn",
         [](auto& s) {
             s.hover("A", Point{1, 1});
             s.hover("B", Point{2, 2});
             s.hover("C", Point{3, 3});
             s.log.clear();
             // The drawing is already up to date after three hovers, so an explicit publish is
             // skipped.
             s.coordinator->publish(std::nullopt, "check");
         },
         {"check|skipped"}},
        {"back to A: C's exit began after B's",
         [](auto& s) {
             // Before this A and B are exiting and C is active. Cancelling A's exit leaves B and
             // C; C's exit then joins after B's, and A goes on top. The first two publishes list
             // the same entries and differ only in the active card, which is enough to publish.
             s.hover("A", Point{1, 1});
         },
         {"cancelExit|C|B@2,2 C@3,3", "beginExit:activeChanged|-|B@2,2 C@3,3",
          "trackedActive|A|B@2,2 C@3,3 A@1,1"}},
        {"then B: the same three cards in another order publish",
         [](auto& s) {
             // The cards and their locations stay the same throughout, so a comparison that
             // ignored order would wrongly skip the last publish.
             s.hover("B", Point{2, 2});
         },
         {"cancelExit|A|C@3,3 A@1,1", "beginExit:activeChanged|-|C@3,3 A@1,1",
          "trackedActive|B|C@3,3 A@1,1 B@2,2"}},
    });
}

TEST_F(CoordinatorScript, APublishWithoutChangeIsSkippedAndNotHeard) {
    hover("A", Point{1, 1});
    turn();
    // Subscribed after A has settled, so its activation and lift are not counted.
    int notified = 0;
    auto subscription = coordinator->objectWillChange.sink([&](auto) { ++notified; });
    // The return value tells whether a new snapshot was published.
    EXPECT_FALSE(coordinator->publish(std::nullopt, "again"));
    EXPECT_FALSE(coordinator->publish(std::nullopt, "again"));
    EXPECT_EQ(notified, 0);
    // The location vanishing and coming back are changes: both are heard.
    hover("A", std::nullopt);
    hover("A", Point{1, 1});
    EXPECT_EQ(notified, 2);
}

TEST_F(CoordinatorScript, CancelRemovesEveryCardAtOnceWithNoExit) {
    run({
        {"A and B exiting, C active",
         [](auto& s) {
             s.hover("A", Point{1, 1});
             s.hover("B", Point{2, 2});
             s.hover("C", Point{3, 3});
             s.turn();
             // How the three cards got here is covered by other scripts, so this step expects an
             // empty log.
             s.log.clear();
         },
         {}},
        {"cancel", [](auto& s) { s.coordinator->cancel(); }, {"cancel|-|"}},
        {"no exit removal follows", [](auto& s) { s.pass(0.5); }, {}},
    });
    // Cancelling also forgets the source map, so a later use has to supply the sources again.
    EXPECT_TRUE(coordinator->sources().empty());
    EXPECT_TRUE(coordinator->exitingIDs().empty());
}

TEST_F(CoordinatorScript, SourceMembershipDiffersComparesTheKnownIdentifiers) {
    sources({"A", "B"}, "appear");
    EXPECT_FALSE(coordinator->sourceMembershipDiffers({card("A"), card("B")}));
    EXPECT_TRUE(coordinator->sourceMembershipDiffers({card("A")}));
    // The same number of cards but a different member: comparing sizes alone would miss this case.
    EXPECT_TRUE(coordinator->sourceMembershipDiffers({card("A"), card("C")}));
    EXPECT_TRUE(coordinator->sourceMembershipDiffers({card("A"), card("B"), card("C")}));
}

// The store holds the test's only strong reference, and the inner scope destroys it while A's exit
// is pending.
TEST(CardPromotionCoordinatorLifetime, ATaskKeepsTheCoordinatorAliveAndAStoreMakesOne) {
    core::ManualClock clock;
    auto diagnostics = CardPromotionDiagnostics::make(false, clock);
    std::weak_ptr<Coordinator> weak;
    {
        CardPromotionCoordinatorStore<std::string> store(clock, *diagnostics);
        weak = store.coordinator;
        store.coordinator->hoverChanged(card("A"), Source{Rect(0, 0, 10, 10), "a"}, Point{1, 1}, true, false,
                                        std::nullopt);
        // Leaving A starts the exit task whose wait must outlast the store.
        store.coordinator->hoverChanged(std::nullopt, std::nullopt, std::nullopt, true, false, std::nullopt);
    }
    core::MainExecutor::shared().runUntilIdle();
    // Fatal, because the next line dereferences the result of lock(). That temporary reference
    // ends with its statement and does not prolong the coordinator's life.
    ASSERT_FALSE(weak.expired()); // the exit task holds it while it waits
    EXPECT_EQ(weak.lock()->snapshot.get().rendered.size(), 1u);
    clock.advance(std::chrono::milliseconds(260));
    core::MainExecutor::shared().runUntilIdle();
    // The removal has run and the task has ended, which releases the last reference.
    EXPECT_TRUE(weak.expired());
}

TEST(CardPromotionSignature, CoordinatesRoundHalfAwayFromZeroAtHalfPoints) {
    constexpr auto max = std::numeric_limits<std::int64_t>::max();
    constexpr auto min = std::numeric_limits<std::int64_t>::min();
    // The coordinate is doubled and rounded to a whole number of half points: 10.25 gives 20.5 and
    // so 21, while 10.24 gives 20.48 and so 20. 4.5e18 doubles to 9e18, which still fits, but 5e18
    // doubles to 1e19 and is held at the maximum. Infinities go to their own end and NaN to the
    // maximum, because converting such a double to an integer is undefined in C++.
    const struct {
        double value;
        std::int64_t expected;
    } cases[] = {
        {10.24, 20},
        {10.25, 21},
        {-10.25, -21},
        {-10.24, -20},
        {0.25, 1},
        {-0.25, -1},
        {0, 0},
        {4.5e18, 9000000000000000000},
        {5e18, max},
        {-5e18, min},
        {-4611686018427387904.0, min}, // -2^62 doubles to -2^63, the lowest value in range
        {std::numeric_limits<double>::infinity(), max},
        {-std::numeric_limits<double>::infinity(), min},
        {std::numeric_limits<double>::quiet_NaN(), max},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cardPromotionSignatureCoordinate(c.value), c.expected) << c.value;

    // A frame signs its standardised form: a negative width moves the minimum corner.
    auto flipped = CardPromotionSourceFrameSignature::of(card("A"), Rect(10, 10, -20, 5));
    // The width of -20 from x = 10 becomes a minimum x of -10 and a width of 20. Doubled, the
    // frame (-10, 10, 20, 5) signs as -20, 20, 40, 10.
    EXPECT_EQ(flipped, (CardPromotionSourceFrameSignature{card("A"), -20, 20, 40, 10}));
}

} // namespace
