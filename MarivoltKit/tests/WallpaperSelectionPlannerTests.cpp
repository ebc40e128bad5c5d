/*
 * Checks the planner that keeps the extension's selection in the system wallpaper store in step
 * with the chosen path. Given the path, the remembered state and what the store says, it plans an
 * action and the next state. Other tests cover the grace period after a selection, the seconds
 * spent selected without an acquire, which feed the path decision, and the displays whose
 * wallpaper was changed in System Settings. Time comes from a manual clock, so a test must take
 * the selection date before it advances the clock.
 */
#include "MarivoltKit/SystemWallpaper/WallpaperSelectionPlanner.hpp"

#include "SystemWallpaperStoreFixtures.hpp"

#include "MarivoltKit/SystemWallpaper/WallpaperPathDecision.hpp"
#include "Platform/core/Clock.hpp"

#include <chrono>
#include <gtest/gtest.h>

using marivolt::ExtensionSelectionAction;
using marivolt::ExtensionSelectionState;
using marivolt::WallpaperPath;
using marivolt::WallpaperSelectionPlanner;
using platform::foundation::Date;
using Action = ExtensionSelectionAction;
using State = ExtensionSelectionState;
using namespace store_fixtures;

namespace {

// The duration in double keeps fractions of a second, so an advance of 59900 ms moves the date by
// 59.9 s and not by 59.
Date dateOf(const platform::core::ManualClock& clock) {
    auto wall = clock.wallNow().time_since_epoch();
    return Date::fromUnixTime(std::chrono::duration<double>(wall).count());
}

} // namespace

TEST(WallpaperSelectionPlannerTest, StatesRoundTripByCaseName) {
    for (auto state : {State::notSelected, State::selected, State::yielded}) {
        EXPECT_EQ(marivolt::extensionSelectionStateFromString(marivolt::toString(state)), state);
    }
    EXPECT_EQ(marivolt::toString(State::notSelected), "notSelected");
    // Parsing is exact: a different case or an empty text gives nullopt, not a default state.
    EXPECT_EQ(marivolt::extensionSelectionStateFromString("Selected"), std::nullopt);
    EXPECT_EQ(marivolt::extensionSelectionStateFromString(""), std::nullopt);
}

TEST(WallpaperSelectionPlannerTest, PlanSelectsOnceYieldsToTheUserAndRestoresOnTheClassicPath) {
    // One rule of the plan. An empty optional or a set of several states makes the row stand for
    // all those combinations, which the loops below unfold.
    struct Row {
        bool classic;
        std::optional<bool> storeSelects; // nullopt: any
        std::set<State> states;
        std::optional<bool> explicitRequest;
        Action action;
        State next;
    };
    // On the classic path the store's content doesn't matter: a selected or yielded state is
    // restored. On the extension path a store that already selects the extension needs no action
    // and leads to selected, even from yielded. If the store doesn't select it, a first selection
    // is made, but after an earlier one the planner gives way to the user and yields unless the
    // request is explicit.
    const Row rows[] = {
        {true, std::nullopt, {State::notSelected}, std::nullopt, Action::none, State::notSelected},
        {true,
         std::nullopt,
         {State::selected, State::yielded},
         std::nullopt,
         Action::restore,
         State::notSelected},
        {false,
         true,
         {State::notSelected, State::selected, State::yielded},
         std::nullopt,
         Action::none,
         State::selected},
        {false, false, {State::notSelected}, std::nullopt, Action::select, State::selected},
        {false, false, {State::selected, State::yielded}, true, Action::select, State::selected},
        {false, false, {State::selected, State::yielded}, false, Action::none, State::yielded},
    };
    // Counts the combinations tried, so that a row lost or narrowed by an edit shows up in the
    // total. The classic rows give 8 and 16, the extension rows 6, 2, 2 and 2.
    int checked = 0;
    for (const auto& row : rows) {
        for (bool selects : {false, true}) {
            if (row.storeSelects && *row.storeSelects != selects) {
                continue;
            }
            for (State state : row.states) {
                for (bool request : {false, true}) {
                    if (row.explicitRequest && *row.explicitRequest != request) {
                        continue;
                    }
                    // Every classic reason plans alike.
                    for (auto path :
                         row.classic
                             ? std::vector{WallpaperPath::classic(WallpaperPath::ClassicReason::userChoice),
                                           WallpaperPath::classic(
                                               WallpaperPath::ClassicReason::neverAcquired)}
                             : std::vector{WallpaperPath::extension()}) {
                        auto plan = WallpaperSelectionPlanner::plan(path, state, selects, request);
                        // The parentheses around the plan are needed: the preprocessor would
                        // otherwise take the comma inside the braces as a separator between macro
                        // arguments.
                        EXPECT_EQ(plan, (WallpaperSelectionPlanner::Plan{row.action, row.next}))
                            << "classic=" << row.classic << " selects=" << selects
                            << " state=" << marivolt::toString(state) << " explicit=" << request;
                        ++checked;
                    }
                }
            }
        }
    }
    // The rows cover every combination exactly once: two classic paths times 12, and 12 for the
    // extension path.
    EXPECT_EQ(checked, 36);
}

TEST(WallpaperSelectionPlannerTest, GracePeriodOnTheClock) {
    // One moment after a selection that the store no longer shows. The expected value is true
    // while the missing selection still falls within the grace period.
    struct Case {
        const char* name;
        int afterMilliseconds; // on the clock since the selection
        State state;
        bool storeSelects;
        std::optional<double> acquireOffset; // last acquire relative to the selection
        bool selectedAtKnown;
        bool expected;
    };
    // With 30 as the last argument the period is still open at 59.9 s and closed at exactly 60 s.
    // An acquire at or after the selection ends it early, while one from 5 s before belongs to an
    // earlier selection and doesn't count. The period also needs the state selected, a store
    // without the extension and a known selection date.
    const Case cases[] = {
        {"dropped after 59.9 s, never acquired", 59900, State::selected, false, std::nullopt, true, true},
        {"right after the selection", 0, State::selected, false, std::nullopt, true, true},
        {"exactly 60 s", 60000, State::selected, false, std::nullopt, true, false},
        {"acquired at the selection instant", 10000, State::selected, false, 0.0, true, false},
        {"acquired before the selection", 10000, State::selected, false, -5.0, true, true},
        {"acquired after the selection", 10000, State::selected, false, 1.0, true, false},
        {"store still selects it", 10000, State::selected, true, std::nullopt, true, false},
        {"no selection date", 10000, State::selected, false, std::nullopt, false, false},
        {"yielded", 10000, State::yielded, false, std::nullopt, true, false},
    };
    for (const auto& c : cases) {
        platform::core::ManualClock clock;
        // Must be read before the clock advances, or the elapsed time would be zero in each case.
        const Date selectedAt = dateOf(clock);
        clock.advance(std::chrono::milliseconds(c.afterMilliseconds));
        std::optional<Date> acquire;
        if (c.acquireOffset) {
            acquire = selectedAt.addingTimeInterval(*c.acquireOffset);
        }
        std::optional<Date> at = c.selectedAtKnown ? std::optional(selectedAt) : std::nullopt;
        EXPECT_EQ(WallpaperSelectionPlanner::isWithinGracePeriod(c.state, c.storeSelects, at, acquire,
                                                                 dateOf(clock), 30),
                  c.expected)
            << c.name;
    }
}

TEST(WallpaperSelectionPlannerTest, SecondsWithoutAcquireFeedTheNeverAcquiredDecision) {
    platform::core::ManualClock clock;
    const Date selectedAt = dateOf(clock);
    // Reads the clock at each call, so the same arguments give a larger figure after an advance.
    auto seconds = [&](State state, bool selects, std::optional<Date> at, std::optional<Date> acquire) {
        return WallpaperSelectionPlanner::secondsSelectedWithoutAcquire(state, selects, at, acquire,
                                                                        dateOf(clock));
    };
    EXPECT_EQ(seconds(State::selected, true, selectedAt, std::nullopt), 0.0);
    // A selection date 10 s ahead of the clock gives 0, not -10.
    EXPECT_EQ(seconds(State::selected, true, selectedAt.addingTimeInterval(10), std::nullopt), 0.0); // future
    // No figure is given when the state is yielded, the store doesn't select the extension, the
    // selection date is unknown, or an acquire came at or after the selection.
    EXPECT_EQ(seconds(State::yielded, true, selectedAt, std::nullopt), std::nullopt);
    EXPECT_EQ(seconds(State::selected, false, selectedAt, std::nullopt), std::nullopt);
    EXPECT_EQ(seconds(State::selected, true, std::nullopt, std::nullopt), std::nullopt);
    EXPECT_EQ(seconds(State::selected, true, selectedAt, selectedAt.addingTimeInterval(1)), std::nullopt);
    EXPECT_EQ(seconds(State::selected, true, selectedAt, selectedAt), std::nullopt);

    // The controller feeds the figure to the decision: the extension stays until 30 s have passed
    // without an acquire since the selection.
    marivolt::WallpaperPathInputs in;
    // The preference, the remote override, the failure count and the remembered reason stay at
    // their defaults, which must not lead to the classic path themselves.
    in.extensionEmbedded = in.extensionInUseOrPlaying = in.extensionRegistered = in.systemCompatible = true;
    in.osMajorVersion = 26;
    // Takes the figure afresh for each decision. The acquire from an hour before the selection
    // must be ignored; if it counted, the figure would be absent and the decision would never turn
    // classic.
    auto decideNow = [&] {
        in.secondsSelectedWithoutAcquire =
            seconds(State::selected, true, selectedAt, selectedAt.addingTimeInterval(-3600));
        return marivolt::WallpaperPathDecision::decide(in);
    };
    clock.advance(std::chrono::milliseconds(29900));
    // Compared with a tolerance because the difference of two dates held in floating point need
    // not be exactly 29.9.
    EXPECT_NEAR(*seconds(State::selected, true, selectedAt, std::nullopt), 29.9, 1e-6);
    EXPECT_EQ(decideNow(), WallpaperPath::extension());
    clock.advance(std::chrono::milliseconds(100));
    EXPECT_EQ(decideNow(), WallpaperPath::classic(WallpaperPath::ClassicReason::neverAcquired));
}

TEST(WallpaperSelectionPlannerTest, DisplaysChangedInSystemSettings) {
    const std::string ours = choice({kOwn});
    const std::string other = choice({kAerials});
    // The first argument of individual is the desktop. Display A counts as changed although its
    // second part is still ours, so the desktop alone is enough.
    const Store store =
        xmlStore(key("AllSpacesAndDisplays") + individual(ours, ours) + key("Displays") + "<dict>" +
                 key("A") + individual(other, ours) +                                   // changed by the user
                 key("B") + individual(ours, ours) +                                    // still ours
                 key("C") + linked(choice({"com.x"})) +                                 // changed, linked
                 key("D") + "<dict><key>Type</key><string>individual</string></dict>" + // falls back to ours
                 "</dict>");
    // E has no entry in the store and must not be reported, just like D, whose entry names no
    // choice.
    const std::set<std::string> all{"A", "B", "C", "D", "E"};
    using P = WallpaperSelectionPlanner;
    EXPECT_EQ(P::displaysChangedInSystemSettings(store, kOwn, all, true, false),
              (std::set<std::string>{"A", "C"}));
    // Naming C in the last argument takes it out of the result and leaves A.
    EXPECT_EQ(P::displaysChangedInSystemSettings(store, kOwn, all, true, false, std::set<std::string>{"C"}),
              (std::set<std::string>{"A"}));
    EXPECT_TRUE(
        P::displaysChangedInSystemSettings(store, kOwn, all, false, false).empty()); // Settings not running
    EXPECT_TRUE(P::displaysChangedInSystemSettings(store, kOwn, all, true, true).empty()); // own write

    // The all-displays desktop names a second provider beside ours: not selected, so nothing.
    const Store shared =
        xmlStore(key("AllSpacesAndDisplays") + individual(choice({kOwn, kAerials}), ours) + key("Displays") +
                 "<dict>" + key("A") + individual(other, other) + "</dict>");
    // Display A holds another provider and would count as changed if the all-displays entry
    // selected ours alone.
    EXPECT_TRUE(P::displaysChangedInSystemSettings(shared, kOwn, all, true, false).empty());

    // Without per-display entries nothing counts as changed.
    const Store bare = xmlStore(key("AllSpacesAndDisplays") + individual(ours, ours) + key("Displays") +
                                "<string>x</string>");
    // Displays holds a string here instead of a dictionary, which must give an empty result and
    // not an error.
    EXPECT_TRUE(P::displaysChangedInSystemSettings(bare, kOwn, all, true, false).empty());
}
