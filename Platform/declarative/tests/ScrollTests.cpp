// Scroll views and lazy stacks on the manual clock: which rows are built, their lifecycle,
// programmatic scrolling, wheel and touchpad scrolling with phases and deceleration.

#include "Platform/declarative/tests/TestSupport.hpp"
#include "Platform/declarative/LazyFrames.hpp"
#include "Platform/declarative/ScrollEnvironment.hpp"

#include "Platform/core/Clock.hpp"
#include "Platform/core/Timeout.hpp"
#include "Platform/ui/Window.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

namespace platform::declarative::test {
namespace {

using namespace std::chrono_literals;
using core::MainExecutor;

struct Rows {
    std::set<int> alive;
    int cancelled = 0;
    std::map<int, int> seen;                          // the state value each row showed last
    std::map<int, std::function<void(int)>> setState; // writes a row's state
    std::optional<ScrollViewProxy> proxy;
};

struct Row : View<Row> {
    int index;
    std::shared_ptr<Rows> rows;
    core::Clock* clock;
    State<int> mark{0, "mark"};
    AnyView body() const {
        auto r = rows;
        int i = index;
        auto m = mark;
        r->seen[i] = *mark;
        r->setState[i] = [m](int v) { m.set(v); };
        auto* c = clock;
        return Color::black()
            .frame(std::nullopt, 50)
            .onAppear([r, i] { r->alive.insert(i); })
            .onDisappear([r, i] { r->alive.erase(i); })
            .task([r, c]() -> core::Task<void> {
                try {
                    co_await core::sleepFor(std::chrono::hours(1), *c);
                } catch (const core::CancellationError&) {
                    ++r->cancelled;
                }
            });
    }
};

std::vector<int> range(int n) {
    std::vector<int> v(n);
    for (int i = 0; i < n; ++i) {
        v[i] = i;
    }
    return v;
}

struct LazyFixture : ::testing::Test {
    core::ManualClock clock;
    core::ScopedDefaultClock scoped{clock};
    std::shared_ptr<Rows> rows = std::make_shared<Rows>();
    std::shared_ptr<HostingView> view;

    void SetUp() override {
        auto r = rows;
        auto* c = &clock;
        view = host(ScrollViewReader{{},
                                     [r, c](ScrollViewProxy proxy) {
                                         r->proxy = proxy;
                                         return AnyView(
                                             ScrollView(LazyVStack(HorizontalAlignment::center, 0,
                                                                   {ForEach(
                                                                       range(5000), [](int i) { return i; },
                                                                       [r, c](int i) {
                                                                           return Row{{}, i, r, c};
                                                                       })})));
                                     }},
                    {300, 500});
        view->graph().setInWindow(true);
        settle();
    }
    void settle() {
        view->updateNow();
        MainExecutor::shared().runUntilIdle();
        clock.fireDue();
    }
    ScrollNode& scroll() { return *firstNodeOf<ScrollNode>(*view->graph().root()); }
    LazyStackNode& lazy() { return *firstNodeOf<LazyStackNode>(*view->graph().root()); }
    void scrollTo(int id, std::optional<UnitPoint> anchor) {
        rows->proxy->scrollTo(IdentityValue(id), anchor);
        settle();
    }
    static std::set<int> span(int from, int to) {
        std::set<int> s;
        for (int i = from; i <= to; ++i) {
            s.insert(i);
        }
        return s;
    }
};

TEST(LazyStack, FollowsANewWidthOfItsScrollViewBothWays) {
    // Rows that fill their width grow and shrink with the scroll view; a stack of fixed-width rows
    // keeps its rows' width whatever the proposal.
    for (bool filling : {true, false}) {
        AnyView row = filling ? AnyView(Color::black()).frame(FlexibleFrame{.maxWidth = infinity}).frame(std::nullopt, 40)
                              : box(120, 40);
        auto view = host(AnyView(ScrollView(LazyVStack(HorizontalAlignment::center, 0, {row, row}))), {400, 300});
        auto width = [&] {
            view->updateNow();
            MainExecutor::shared().runUntilIdle();
            view->updateNow();
            return firstNodeOf<LazyStackNode>(*view->graph().root())->frame().size.width;
        };
        EXPECT_DOUBLE_EQ(width(), filling ? 400 : 120);
        view->setFrame(Rect(0, 0, 800, 300));
        EXPECT_DOUBLE_EQ(width(), filling ? 800 : 120) << "wider";
        view->setFrame(Rect(0, 0, 300, 300));
        EXPECT_DOUBLE_EQ(width(), filling ? 300 : 120) << "narrower";
    }
}

TEST_F(LazyFixture, OnlyRowsWithinTheMarginAreBuiltAndScrolledAwayRowsGoWithTheirState) {
    // 500 points visible and 200 beyond each edge: rows 0 to 13 of 50 points.
    EXPECT_EQ(rows->alive, span(0, 13));
    EXPECT_EQ(lazy().builtCount(), 14u);
    EXPECT_EQ(lazy().rowCount(), 5000u);
    EXPECT_EQ(scroll().geometry().contentSize.height, 5000 * 50);

    rows->setState[3](7);
    settle();
    EXPECT_EQ(rows->seen[3], 7);

    scrollTo(1000, UnitPoint::top());
    EXPECT_EQ(scroll().contentOffset().y, 50000);
    EXPECT_EQ(rows->alive, span(996, 1013));
    EXPECT_EQ(rows->cancelled, 14); // the tasks of the rows that left
    EXPECT_EQ(lazy().builtCount(), rows->alive.size());

    scrollTo(0, UnitPoint::top());
    EXPECT_EQ(rows->alive, span(0, 13));
    EXPECT_EQ(rows->seen[3], 0); // built again with fresh state

    scrollTo(4999, UnitPoint::bottom());
    EXPECT_EQ(scroll().contentOffset().y, 5000 * 50 - 500);
    EXPECT_TRUE(rows->alive.count(4999));
    EXPECT_EQ(rows->alive, span(4986, 4999));
}

// A lazy stack over a list of row identifiers the test changes.
struct ChangingRows : View<ChangingRows> {
    std::shared_ptr<Rows> rows;
    std::shared_ptr<std::function<void(std::vector<int>)>> setIds;
    core::Clock* clock;
    State<std::vector<int>> ids{range(20), "ids"};
    AnyView body() const {
        auto binding = ids;
        *setIds = [binding](std::vector<int> next) { binding.set(std::move(next)); };
        auto r = rows;
        auto* c = clock;
        return AnyView(ScrollView(LazyVStack(HorizontalAlignment::center, 0,
                                             {ForEach(
                                                 *ids, [](int i) { return i; },
                                                 [r, c](int i) { return Row{{}, i, r, c}; })})));
    }
};

TEST(LazyStack, BuiltRowsKeepTheirStateWhenRowsComeAfterThemOrBeforeThem) {
    core::ManualClock clock;
    core::ScopedDefaultClock scoped{clock};
    auto rows = std::make_shared<Rows>();
    auto setIds = std::make_shared<std::function<void(std::vector<int>)>>();
    auto view = host(ChangingRows{{}, rows, setIds, &clock}, {300, 500});
    view->graph().setInWindow(true);
    auto settle = [&] {
        view->updateNow();
        MainExecutor::shared().runUntilIdle();
    };
    settle();
    ASSERT_EQ(rows->alive.size(), 14u); // 500 points and 200 beyond: rows 0 to 13
    rows->setState[3](7);
    settle();
    const auto made = view->graph().statistics().nodesMade;

    // Rows appended after the built ones: every built row stays, nothing is made.
    auto ids = range(40);
    (*setIds)(ids);
    settle();
    EXPECT_EQ(rows->seen[3], 7);
    EXPECT_EQ(rows->cancelled, 0);
    EXPECT_EQ(view->graph().statistics().nodesMade, made);

    // A row put before them: the built rows follow their identities down one place.
    ids.insert(ids.begin(), 100);
    (*setIds)(ids);
    settle();
    EXPECT_EQ(rows->seen[3], 7);
    EXPECT_TRUE(rows->alive.count(100));
    EXPECT_FALSE(rows->alive.count(13)) << "pushed out of the built region";
    EXPECT_EQ(rows->cancelled, 1);

    // Row 3 taken away: it goes with its state; row 4 keeps its own.
    rows->setState[4](9);
    settle();
    ids.erase(std::find(ids.begin(), ids.end(), 3));
    (*setIds)(ids);
    settle();
    EXPECT_FALSE(rows->alive.count(3));
    EXPECT_EQ(rows->seen[4], 9);
}

TEST_F(LazyFixture, ScrollToLinesUpEachAnchorOrScrollsAsLittleAsNeeded) {
    struct Case {
        const char* name;
        int id;
        std::optional<UnitPoint> anchor;
        double offset;
    };
    Case cases[] = {
        {"top", 100, UnitPoint::top(), 5000},
        {"centre", 100, UnitPoint::center(), 5000 + 25 - 250},
        {"bottom", 100, UnitPoint::bottom(), 5050 - 500},
        {"visible already: stays", 98, std::nullopt, 5050 - 500},
        {"above: its top edge", 20, std::nullopt, 1000},
        {"below: its bottom edge", 60, std::nullopt, 3050 - 500},
        {"first row at the bottom: clamped", 0, UnitPoint::bottom(), 0},
    };
    for (auto& c : cases) {
        scrollTo(c.id, c.anchor);
        EXPECT_EQ(scroll().contentOffset().y, c.offset) << c.name;
    }
}

TEST_F(LazyFixture, AnimatedScrollToMovesTheContentOverTime) {
    auto& document = *view->subviews().at(0)->subviews().at(0);
    withAnimation(Animation::linear(1), [&] { rows->proxy->scrollTo(IdentityValue(100), UnitPoint::top()); });
    view->updateNow();
    EXPECT_EQ(document.frame().origin.y, 0);
    clock.advance(500ms);
    EXPECT_NEAR(document.frame().origin.y, -2500, 5);
    clock.advance(600ms);
    EXPECT_EQ(document.frame().origin.y, -5000);
}

// --- Wheel and touchpad --------------------------------------------------------------------

/// Snaps where a flick lands to whole pages of 180 points.
struct Pages final : ScrollTargetBehavior {
    void updateTarget(ScrollTarget& target, const ScrollTargetContext&) const override {
        target.rect.origin.y = std::round(target.rect.origin.y / 180) * 180;
    }
};

struct WheelFixture : ::testing::Test {
    core::ManualClock clock;
    core::ScopedDefaultClock scoped{clock};
    std::shared_ptr<std::vector<std::string>> phases = std::make_shared<std::vector<std::string>>();
    std::shared_ptr<HostingView> view;

    void make(std::shared_ptr<const ScrollTargetBehavior> behavior = nullptr) {
        auto p = phases;
        view = host(ScrollView(VStack(HorizontalAlignment::center, 0, {box(100, 5000)}))
                        .scrollTargetBehavior(std::move(behavior))
                        .onScrollPhaseChange(
                            [p](ScrollPhase, ScrollPhase now) { p->push_back(scrollPhaseName(now)); }),
                    {100, 500});
    }
    ScrollNode& scroll() { return *firstNodeOf<ScrollNode>(*view->graph().root()); }
    void send(double dy, ui::Event::Phase phase, bool precise = true) {
        ui::Event e;
        e.type = ui::Event::Type::scrollWheel;
        e.scrollingDeltaY = dy;
        e.hasPreciseScrollingDeltas = precise;
        e.phase = phase;
        view->subviews().at(0)->scrollWheel(e);
        view->updateNow();
    }
    /// A two-finger flick upwards: 10 points every 10 ms.
    void flick(bool reportsPhases) {
        using P = ui::Event::Phase;
        send(-10, reportsPhases ? P::began : P::none);
        for (int i = 0; i < 5; ++i) {
            clock.advance(10ms);
            send(-10, reportsPhases ? P::changed : P::none);
        }
        if (reportsPhases) {
            send(0, P::ended);
        }
    }
    using Phases = std::vector<std::string>;
};

TEST_F(WheelFixture, TouchpadFlickWithPhasesDeceleratesOnTheClock) {
    make();
    flick(true);
    EXPECT_EQ(scroll().contentOffset().y, 60);
    EXPECT_EQ(*phases, (Phases{"interacting", "decelerating"}));
    clock.advance(100ms);
    double mid = scroll().contentOffset().y;
    EXPECT_GT(mid, 60);
    clock.advance(3s);
    double rest = scroll().contentOffset().y;
    EXPECT_GT(rest, mid + 50); // carried on by the release's velocity
    EXPECT_LT(rest, 60 + 1000 / scrolling::decayPerSecond + 1);
    EXPECT_EQ(*phases, (Phases{"interacting", "decelerating", "idle"}));
    EXPECT_EQ(view->subviews().at(0)->subviews().at(0)->frame().origin.y, -rest);
}

TEST_F(WheelFixture, AnObserverOfTheScrollViewsInsideCallsTheActionGivenLastAndKeepsTheirEnvironment) {
    // `onScrollPhaseChange` around a scroll view, handed a new action (a closure of a new
    // generation) at each evaluation: the phases reach the action given last only, the scroll
    // view inside keeps its environment (nothing below is walked to take a new one), and with no
    // action they reach nothing.
    auto seen = std::make_shared<Phases>();
    auto root = [seen](int generation) {
        std::function<void(ScrollPhase, ScrollPhase)> action;
        if (generation > 0) {
            action = [seen, generation](ScrollPhase, ScrollPhase now) {
                seen->push_back(std::to_string(generation) + " " + scrollPhaseName(now));
            };
        }
        return onScrollPhaseChange(AnyView(ScrollView(VStack(HorizontalAlignment::center, 0, {box(100, 5000)}))),
                                   action);
    };
    view = host(root(1), {100, 500});
    auto flickAndRest = [&] {
        seen->clear();
        flick(true);
        clock.advance(3s);
        view->updateNow();
    };
    flickAndRest();
    EXPECT_EQ(*seen, (Phases{"1 interacting", "1 decelerating", "1 idle"}));
    const EnvironmentValues before = scroll().environment();
    view->setRootView(root(2));
    view->updateNow();
    EXPECT_TRUE(scroll().environment().sameStorage(before)) << "a new action gave the content a new environment";
    flickAndRest();
    EXPECT_EQ(*seen, (Phases{"2 interacting", "2 decelerating", "2 idle"}));
    view->setRootView(root(0));
    view->updateNow();
    flickAndRest();
    EXPECT_EQ(*seen, Phases{});
}

TEST_F(WheelFixture, TargetBehaviourChangesWhereAFlickLands) {
    make(std::make_shared<Pages>());
    flick(true);
    clock.advance(3s);
    EXPECT_EQ(scroll().contentOffset().y, 360);
}

/// Pages, and remembers where each gesture began.
struct RecordingPages final : ScrollTargetBehavior {
    mutable std::vector<double> origins;
    void updateTarget(ScrollTarget& target, const ScrollTargetContext& context) const override {
        origins.push_back(context.originalTarget.rect.origin.y);
        PagingScrollTargetBehavior().updateTarget(target, context);
    }
};

TEST_F(WheelFixture, PagingMovesOnePageFromWhereTheGestureBegan) {
    auto pages = std::make_shared<RecordingPages>();
    make(pages);
    flick(true); // 60 points and a release of about 1000 points per second
    clock.advance(3s);
    EXPECT_EQ(scroll().contentOffset().y, 500);
    flick(true);
    clock.advance(3s);
    EXPECT_EQ(scroll().contentOffset().y, 1000);
    EXPECT_EQ(pages->origins, (std::vector<double>{0, 500}));
    // A slow drag back (40 points per second) short of half a page returns to its page.
    using P = ui::Event::Phase;
    send(0, P::began);
    for (int i = 0; i < 10; ++i) {
        clock.advance(100ms);
        send(4, P::changed);
    }
    EXPECT_EQ(scroll().contentOffset().y, 960);
    send(0, P::ended);
    clock.advance(3s);
    EXPECT_EQ(scroll().contentOffset().y, 1000);
}

TEST_F(WheelFixture, BehaviourAndIndicatorsFromTheEnvironment) {
    // A scroll view without a behaviour of its own takes its environment's; one with its own
    // keeps it. Hidden indicators hide the scroller.
    view = host(scrollIndicators(scrollTargetBehavior(AnyView(ScrollView(VStack(HorizontalAlignment::center, 0,
                                                                                  {box(100, 5000)}))),
                                                      std::make_shared<Pages>()),
                                 ScrollIndicatorVisibility::hidden),
                {100, 500});
    send(-10, ui::Event::Phase::began);
    EXPECT_EQ(scroll().indicator(Axis::vertical), nullptr);
    send(-50, ui::Event::Phase::changed);
    clock.advance(1s);
    send(0, ui::Event::Phase::ended);
    clock.advance(3s);
    EXPECT_EQ(std::fmod(scroll().contentOffset().y, 180), 0);

    view = host(scrollTargetBehavior(AnyView(ScrollView(VStack(HorizontalAlignment::center, 0, {box(100, 5000)}))
                                                 .scrollTargetBehavior(std::make_shared<PagingScrollTargetBehavior>())),
                                     std::make_shared<Pages>()),
                {100, 500});
    flick(true);
    clock.advance(3s);
    EXPECT_EQ(scroll().contentOffset().y, 500); // a page of the container, not a multiple of 180
}

TEST_F(WheelFixture, NestedGeometryObserversAreAllTold) {
    auto outer = std::make_shared<std::vector<double>>();
    auto inner = std::make_shared<std::vector<double>>();
    AnyView scrolled = AnyView(ScrollView(VStack(HorizontalAlignment::center, 0, {box(100, 5000)})));
    scrolled = onScrollGeometryChange(std::move(scrolled), [inner](const ScrollGeometry& g) {
        inner->push_back(g.contentOffset.y);
    });
    view = host(onScrollGeometryChange(AnyView(VStack(HorizontalAlignment::center, 0, {scrolled})),
                                       [outer](const ScrollGeometry& g) { outer->push_back(g.contentOffset.y); }),
                {100, 500});
    send(-40, ui::Event::Phase::began);
    MainExecutor::shared().runUntilIdle();
    ASSERT_FALSE(outer->empty());
    ASSERT_FALSE(inner->empty());
    EXPECT_EQ(outer->back(), 40);
    EXPECT_EQ(inner->back(), 40);
}

TEST_F(WheelFixture, AGeometryObserverCallsTheActionGivenLastAndKeepsTheEnvironmentBelow) {
    // `onScrollGeometryChange` inside another around a scroll view, the inner one handed a new
    // action at each evaluation: the outer observer is told first and then the inner action given
    // last, the scroll view keeps its environment (nothing below is walked to take a new one), and
    // without an action only the outer observer is told.
    auto told = std::make_shared<std::vector<std::string>>();
    auto root = [told](int generation) {
        std::function<void(const ScrollGeometry&)> action;
        if (generation > 0) {
            action = [told, generation](const ScrollGeometry& g) {
                told->push_back(std::to_string(generation) + " at " + std::to_string(int(g.contentOffset.y)));
            };
        }
        AnyView scrolled = onScrollGeometryChange(
            AnyView(ScrollView(VStack(HorizontalAlignment::center, 0, {box(100, 5000)}))), action);
        return onScrollGeometryChange(AnyView(VStack(HorizontalAlignment::center, 0, {scrolled})),
                                      [told](const ScrollGeometry& g) {
                                          told->push_back("outer at " + std::to_string(int(g.contentOffset.y)));
                                      });
    };
    view = host(root(1), {100, 500});
    MainExecutor::shared().runUntilIdle();
    told->clear();
    send(-40, ui::Event::Phase::began);
    MainExecutor::shared().runUntilIdle();
    EXPECT_EQ(*told, (std::vector<std::string>{"outer at 40", "1 at 40"}));

    const EnvironmentValues before = scroll().environment();
    view->setRootView(root(2));
    view->updateNow();
    EXPECT_TRUE(scroll().environment().sameStorage(before)) << "a new action gave the content a new environment";
    told->clear();
    send(-40, ui::Event::Phase::changed);
    MainExecutor::shared().runUntilIdle();
    EXPECT_EQ(*told, (std::vector<std::string>{"outer at 80", "2 at 80"}));

    view->setRootView(root(0));
    view->updateNow();
    told->clear();
    send(-40, ui::Event::Phase::changed);
    MainExecutor::shared().runUntilIdle();
    EXPECT_EQ(*told, (std::vector<std::string>{"outer at 120"}));
}

struct WheelOffset : reactive::ObservableObject {
    reactive::Published<double> y{*this, 0.0};
};

// Under the scroll view (a page's background that follows its offset): its height is the
// offset the observer wrote, and every evaluation is noted.
struct WheelOffsetReader : View<WheelOffsetReader> {
    ObservedObject<WheelOffset> offset;
    std::shared_ptr<std::vector<double>> evaluated;
    AnyView body() const {
        evaluated->push_back(offset->y.get());
        return box(100, 10 + offset->y.get());
    }
};

// Inside the scroll view's content: a row whose height follows the written offset, so what the
// observer wrote changes the content it observes.
struct WheelGrowingRow : View<WheelGrowingRow> {
    ObservedObject<WheelOffset> offset;
    AnyView body() const { return box(100, 5000 + offset->y.get()); }
};

TEST_F(WheelFixture, AWheelsObserversWriteBeforeTheLayoutThatPlacesItsOffset) {
    // A notch's geometry is known when it comes (the content and the viewport keep their sizes):
    // the observer hears of it then, so what it writes is evaluated and laid out in the same
    // layout pass as the offset, and told once. When the write changes the content itself (its
    // row grows), the layout tells the observer the content's new size; a notch that cannot move
    // the offset (at the end) tells nothing. Mouse notches and a touchpad's phases alike.
    using P = ui::Event::Phase;
    // The wheel goes to the scroll view itself (the reader under it is the stack's first view).
    auto wheel = [this](double dy, P phase, bool precise) {
        ui::Event e;
        e.type = ui::Event::Type::scrollWheel;
        e.scrollingDeltaY = dy;
        e.hasPreciseScrollingDeltas = precise;
        e.phase = phase;
        scroll().drawnView()->scrollWheel(e);
        view->updateNow();
    };
    for (bool grows : {false, true}) {
        for (bool precise : {false, true}) {
            SCOPED_TRACE(std::string(grows ? "growing content" : "fixed content") +
                         (precise ? ", touchpad" : ", notches"));
            auto offset = std::make_shared<WheelOffset>();
            auto evaluated = std::make_shared<std::vector<double>>();
            auto told = std::make_shared<std::vector<ScrollGeometry>>();
            AnyView content = grows ? AnyView(WheelGrowingRow{{}, offset}) : box(100, 5000);
            AnyView scrolled =
                onScrollGeometryChange(AnyView(ScrollView(VStack(HorizontalAlignment::center, 0, {content}))),
                                       [offset, told](const ScrollGeometry& g) {
                                           told->push_back(g);
                                           if (offset->y.get() != g.contentOffset.y) {
                                               offset->y = g.contentOffset.y;
                                           }
                                       });
            view = host(AnyView(ZStack({AnyView(WheelOffsetReader{{}, offset, evaluated}), scrolled})),
                        {100, 500});
            MainExecutor::shared().runUntilIdle();
            view->updateNow();
            told->clear();
            evaluated->clear();
            const double step = precise ? 40 : 40 / scrolling::lineHeight;
            const auto passes = view->graph().statistics().layoutPasses;
            wheel(-step, precise ? P::began : P::none, precise);
            EXPECT_EQ(view->graph().statistics().layoutPasses - passes, 1u);
            EXPECT_EQ(scroll().contentOffset().y, 40);
            EXPECT_EQ(*evaluated, std::vector<double>{40});
            const auto* reader = firstNodeOf<BodyNode<WheelOffsetReader>>(*view->graph().root());
            ASSERT_NE(reader, nullptr);
            EXPECT_EQ(reader->frame().size.height, 50);
            ASSERT_EQ(told->size(), grows ? 2u : 1u);
            EXPECT_EQ(told->front().contentOffset.y, 40);
            EXPECT_EQ(told->back().contentSize.height, grows ? 5040 : 5000);
            EXPECT_EQ(told->back().contentSize, scroll().geometry().contentSize);
            MainExecutor::shared().runUntilIdle();
            view->updateNow();

            if (grows) {
                continue; // its end moves with what the observer writes
            }
            // To the end and one notch past it.
            const double end =
                scroll().geometry().contentSize.height - scroll().geometry().containerSize.height;
            wheel(-(end - 40) / (precise ? 1 : scrolling::lineHeight), precise ? P::changed : P::none,
                  precise);
            MainExecutor::shared().runUntilIdle();
            view->updateNow();
            told->clear();
            wheel(-step, precise ? P::changed : P::none, precise);
            EXPECT_TRUE(told->empty());
            if (precise) {
                wheel(0, P::ended, true);
            }
        }
    }
}

TEST_F(WheelFixture, ViewAlignedLandsOnAChildOfTheTargetLayout) {
    for (bool lazy : {false, true}) {
        std::vector<AnyView> rows;
        for (int i = 0; i < 100; ++i) {
            rows.push_back(box(100, 130));
        }
        AnyView layout = lazy ? AnyView(LazyVStack(HorizontalAlignment::center, 0, rows))
                              : AnyView(VStack(HorizontalAlignment::center, 0, rows));
        view = host(ScrollView(scrollTargetLayout(layout))
                        .scrollTargetBehavior(std::make_shared<ViewAlignedScrollTargetBehavior>()),
                    {100, 500});
        flick(true);
        clock.advance(3s);
        double rest = scroll().contentOffset().y;
        EXPECT_GT(rest, 60) << lazy;
        EXPECT_EQ(std::fmod(rest, 130), 0) << lazy << " at " << rest;
    }
}

TEST_F(WheelFixture, WithoutReportedPhasesAPauseEndsTheGesture) {
    make();
    flick(false);
    EXPECT_EQ(*phases, (Phases{"interacting"}));
    clock.advance(70ms); // past the quiet time
    EXPECT_EQ(*phases, (Phases{"interacting", "decelerating"}));
    clock.advance(3s);
    EXPECT_EQ(*phases, (Phases{"interacting", "decelerating", "idle"}));
    EXPECT_GT(scroll().contentOffset().y, 100);
}

TEST_F(WheelFixture, MouseWheelScrollsByLinesWithoutDecelerating) {
    make();
    send(-1, ui::Event::Phase::none, false);
    send(-2, ui::Event::Phase::none, false);
    EXPECT_EQ(scroll().contentOffset().y, 3 * scrolling::lineHeight);
    send(10, ui::Event::Phase::none, false); // past the top: clamped
    EXPECT_EQ(scroll().contentOffset().y, 0);
    EXPECT_EQ(*phases, (Phases{"interacting"}));
    clock.advance(200ms);
    EXPECT_EQ(*phases, (Phases{"interacting", "idle"}));
    EXPECT_EQ(scroll().contentOffset().y, 0);
}

TEST_F(WheelFixture, DisabledScrollingIgnoresTheWheel) {
    view = host(ScrollView(box(100, 5000)).scrollDisabled(), {100, 500});
    send(-3, ui::Event::Phase::none, false);
    EXPECT_EQ(scroll().contentOffset().y, 0);
}

} // namespace
} // namespace platform::declarative::test

namespace platform::declarative::test {
namespace {

// --- Grids -----------------------------------------------------------------------------------

TEST(GridTracks, ItemsShareTheSpaceAcrossByTheirKinds) {
    using S = GridItemSize;
    struct Case {
        const char* name;
        std::vector<GridItem> items;
        std::optional<double> available;
        std::vector<std::pair<double, double>> tracks; // offset, length
    };
    Case cases[] = {
        {"adaptive: as many of the minimum as fit",
         {{S::adaptive(140), 10, {}}},
         620,
         {{0, 147.5}, {157.5, 147.5}, {315, 147.5}, {472.5, 147.5}}},
        {"adaptive: never fewer than one", {{S::adaptive(140), 10, {}}}, 100, {{0, 140}}},
        {"adaptive: held to its maximum",
         {{S::adaptive(100, 120), 10, {}}},
         530,
         {{0, 120}, {130, 120}, {260, 120}, {390, 120}}},
        {"fixed and flexible share the rest",
         {{S::fixed(100), 10, {}}, {S::flexible(), 10, {}}},
         500,
         {{0, 100}, {110, 390}}},
        {"a flexible maximum leaves the rest to the others",
         {{S::flexible(10, 50), 10, {}}, {S::flexible(), 10, {}}, {S::flexible(), {}, {}}},
         420,
         {{0, 50}, {60, 175}, {245, 175}}},
        {"a flexible minimum takes what it needs",
         {{S::flexible(300), 0, {}}, {S::flexible(), {}, {}}},
         400,
         {{0, 300}, {300, 100}}},
        {"no width: every item at its minimum",
         {{S::fixed(30), 5, {}}, {S::flexible(20), 5, {}}, {S::adaptive(40), {}, {}}},
         std::nullopt,
         {{0, 30}, {35, 20}, {60, 40}}},
    };
    for (auto& c : cases) {
        auto tracks = resolveGridTracks(c.items, c.available);
        ASSERT_EQ(tracks.size(), c.tracks.size()) << c.name;
        for (std::size_t i = 0; i < tracks.size(); ++i) {
            EXPECT_NEAR(tracks[i].offset, c.tracks[i].first, 1e-9) << c.name << " track " << i;
            EXPECT_NEAR(tracks[i].length, c.tracks[i].second, 1e-9) << c.name << " track " << i;
        }
    }
}

/// 5000 cells of 50 points' height in a vertical grid of adaptive columns (4 of 147.5 points
/// in 620), 10 points between lines: lines of 60 points.
struct GridFixture : LazyFixture {
    void SetUp() override {
        auto r = rows;
        auto* c = &clock;
        view = host(ScrollViewReader{{},
                                     [r, c](ScrollViewProxy proxy) {
                                         r->proxy = proxy;
                                         return AnyView(ScrollView(
                                             LazyVGrid({GridItem{GridItemSize::adaptive(140), 10, {}}},
                                                       HorizontalAlignment::center, 10,
                                                       {ForEach(
                                                           range(5000), [](int i) { return i; },
                                                           [r, c](int i) {
                                                               return Row{{}, i, r, c};
                                                           })})));
                                     }},
                    {620, 500});
        view->graph().setInWindow(true);
        settle();
    }
    LazyGridNode& grid() { return *firstNodeOf<LazyGridNode>(*view->graph().root()); }
};

TEST_F(GridFixture, OnlyLinesWithinTheMarginAreBuiltAndScrolledAwayCellsGo) {
    // 500 points visible and 200 beyond: lines 0 to 11 (of 60 points) of 4 cells.
    EXPECT_EQ(grid().trackCount(), 4u);
    EXPECT_EQ(rows->alive, span(0, 47));
    EXPECT_EQ(grid().builtCount(), 48u);
    EXPECT_EQ(scroll().geometry().contentSize.height, 1250 * 60 - 10);
    auto& document = *view->subviews().at(0)->subviews().at(0);
    EXPECT_EQ(frames(document).at(5), Rect(157.5, 60, 147.5, 50)); // line 1, column 1

    rows->setState[6](3);
    settle();
    scrollTo(2000, UnitPoint::top()); // line 500
    EXPECT_EQ(scroll().contentOffset().y, 500 * 60);
    EXPECT_TRUE(rows->alive.count(2000) && rows->alive.count(2003));
    EXPECT_FALSE(rows->alive.count(6));
    EXPECT_EQ(rows->cancelled, 48);
    EXPECT_EQ(grid().builtCount(), rows->alive.size());

    scrollTo(4999, UnitPoint::bottom());
    EXPECT_EQ(scroll().contentOffset().y, 1250 * 60 - 10 - 500);
    EXPECT_TRUE(rows->alive.count(4999) && rows->alive.count(4996));

    scrollTo(6, UnitPoint::top());
    EXPECT_EQ(rows->seen[6], 0); // built again with fresh state
}

/// 200 cells at frames of their own: two columns (140 wide, 150 apart), lines 60 apart, cells
/// 50 high, in a 300 x 6000 area under a 500-point viewport.
struct FramesFixture : LazyFixture {
    void SetUp() override {}
    void show(double margin, std::size_t deferredPerTurn, std::optional<double> scrollingMargin = std::nullopt) {
        auto r = rows;
        auto* c = &clock;
        view = host(ScrollViewReader{{},
                                     [r, c, margin, deferredPerTurn, scrollingMargin](ScrollViewProxy proxy) {
                                         r->proxy = proxy;
                                         LazyFramesView area;
                                         area.size = {300, 6000};
                                         for (int i = 0; i < 200; ++i) {
                                             area.frames.emplace_back((i % 2) * 150, (i / 2) * 60, 140, 50);
                                         }
                                         area.children = {ForEach(
                                             range(200), [](int i) { return i; },
                                             [r, c](int i) { return Row{{}, i, r, c}; })};
                                         area.margin = margin;
                                         area.scrollingMargin = scrollingMargin;
                                         area.deferredPerTurn = deferredPerTurn;
                                         return AnyView(ScrollView(AnyView(std::move(area))));
                                     }},
                    {300, 500});
        view->graph().setInWindow(true);
        settle();
    }
    LazyFramesNode& area() { return *firstNodeOf<LazyFramesNode>(*view->graph().root()); }
};

TEST_F(FramesFixture, OnlyCellsWithinTheMarginAreBuiltAtTheirFramesAndScrolledAwayCellsGo) {
    show(lazyMargin, 0);
    // 500 points visible and 200 beyond: lines 0 to 11 (the last from 660 to 710).
    EXPECT_EQ(rows->alive, span(0, 23));
    EXPECT_EQ(area().builtCount(), 24u);
    EXPECT_EQ(scroll().geometry().contentSize.height, 6000);
    auto& document = *view->subviews().at(0)->subviews().at(0);
    EXPECT_EQ(frames(document).at(5), Rect(150, 120, 140, 50)); // line 2, column 1

    rows->setState[6](3);
    settle();
    scrollTo(150, UnitPoint::top()); // an unbuilt cell, found by its frame: line 75
    EXPECT_EQ(scroll().contentOffset().y, 75 * 60);
    // 4300 to 5200 are near: lines 71 (to 4310) to 86.
    EXPECT_EQ(rows->alive, span(142, 173));
    EXPECT_EQ(area().builtCount(), rows->alive.size());
    EXPECT_EQ(rows->cancelled, 24);

    scrollTo(6, UnitPoint::top()); // line 3 at the top: -20 to 880 are near
    EXPECT_EQ(rows->alive, span(0, 29));
    EXPECT_EQ(rows->seen[6], 0); // built again with fresh state
}

TEST_F(FramesFixture, DeferredCellsFollowAFewATurnNearestFirstAndStay) {
    show(0, 4);
    // The frame the area shows in: lines 0 to 8 (the last from 480), which show.
    EXPECT_EQ(rows->alive, span(0, 17));
    settle();
    EXPECT_EQ(rows->alive, span(0, 17)) << "the next batch waits for the next frame";
    clock.advance(20ms);
    settle();
    // One frame later, the four nearest: lines 9 and 10.
    EXPECT_EQ(rows->alive, span(0, 21));
    for (int frame = 0; frame < 50; ++frame) {
        clock.advance(20ms);
        settle();
    }
    EXPECT_EQ(rows->alive, span(0, 199));
    scrollTo(150, UnitPoint::top());
    EXPECT_EQ(rows->alive, span(0, 199)) << "nothing goes while the area stays";
    EXPECT_EQ(rows->cancelled, 0);
}

TEST_F(FramesFixture, WhileTheViewScrollsTheScrollingMarginIsBuiltAtOnce) {
    show(0, 4, lazyMargin);
    EXPECT_EQ(rows->alive, span(0, 17)) << "at rest: what shows";
    // A wheel gesture moves the view 30 points: 30 to 530 show, and 200 beyond are built in that
    // frame (lines 0 to 12, the last from 720), before any later batch.
    ui::Event e;
    e.type = ui::Event::Type::scrollWheel;
    e.scrollingDeltaY = -30;
    e.hasPreciseScrollingDeltas = true;
    e.phase = ui::Event::Phase::began;
    scroll().scrollWheel(e);
    settle(); // the new rows' tasks start here, while the fixture's clock still exists
    ASSERT_NE(scroll().phase(), ScrollPhase::idle);
    EXPECT_EQ(rows->alive, span(0, 25));
}

TEST_F(GridFixture, ColumnsFollowTheWidth) {
    view->setFrame(Rect(0, 0, 300, 500));
    settle();
    EXPECT_EQ(grid().trackCount(), 2u); // 2 of 145 with 10 between
    auto& document = *view->subviews().at(0)->subviews().at(0);
    EXPECT_EQ(frames(document).at(3), Rect(155, 60, 145, 50));
    EXPECT_EQ(scroll().geometry().contentSize.height, 2500 * 60 - 10);
}

TEST(LazyVGrid, ScrolledCellsFollowTheContentAndTheirGeometryReadersSeeWhereTheyAreNow) {
    // One column of cells 40 points tall, each a colour under a geometry reader that notes its
    // global top; a scroll moves the cells' host only, so they follow it without being placed
    // again, while the readers (which read the root position) are placed again.
    auto seen = std::make_shared<std::map<int, double>>();
    auto cell = [seen](int i) {
        return ZStack({Color::white(), AnyView(GeometryReader([seen, i](const GeometryProxy& g) {
                           (*seen)[i] = g.frame(CoordinateSpace::global()).origin.y;
                           return AnyView(Color::clear());
                       }))})
            .frame(std::nullopt, 40);
    };
    auto view =
        host(ScrollView(LazyVGrid({GridItem{GridItemSize::flexible(), 0, {}}}, HorizontalAlignment::center, 0,
                                  {ForEach(
                                      range(50), [](int i) { return i; }, cell)})),
             {200, 300});
    auto& scroll = *firstNodeOf<ScrollNode>(*view->graph().root());
    auto& grid = *firstNodeOf<LazyGridNode>(*view->graph().root());
    auto globalTop = [&](int index) {
        double top = std::nan("");
        grid.forEachChild([&](Node& child) { // the built cells
            if (child.frame().origin.y == 40.0 * index) {
                top = child.globalFrame().origin.y;
            }
        });
        return top;
    };
    EXPECT_DOUBLE_EQ((*seen)[3], 120);
    EXPECT_DOUBLE_EQ(globalTop(3), 120);
    for (double offset : {130.0, 10.5, 250.0}) {
        SCOPED_TRACE(offset);
        scroll.setContentOffset({0, offset});
        view->updateNow();
        for (int i : {6, 8, 11}) {
            EXPECT_DOUBLE_EQ((*seen)[i], 40 * i - offset) << i;
            EXPECT_DOUBLE_EQ(globalTop(i), 40 * i - offset) << i;
        }
    }
}

TEST(LazyVGrid, NestedCellContentStaysWhereItIsThroughScrollsAndTheNextFullPlacement) {
    // Each cell nests a marker colour three layout levels deep with no reader anywhere in its
    // branch (that branch follows a scroll without being walked) beside a geometry reader as
    // deep in the other branch. After scrolls in both directions and then a narrower window,
    // which places every cell anew, the marker's global frame and the reader's report both
    // agree with where the cell lies.
    auto seen = std::make_shared<std::map<int, double>>();
    auto cell = [seen](int i) {
        auto reader = GeometryReader([seen, i](const GeometryProxy& g) {
            (*seen)[i] = g.frame(CoordinateSpace::global()).origin.y;
            return AnyView(Color::clear());
        });
        return HStack(VerticalAlignment::top, 0,
                      {Color::white().frame(20, 10).padding(3).offset(0, 2).padding(1),
                       ZStack({Color::black(), AnyView(reader).padding(5)}).padding(2)})
            .frame(std::nullopt, 40);
    };
    auto view =
        host(ScrollView(LazyVGrid({GridItem{GridItemSize::flexible(), 0, {}}}, HorizontalAlignment::center, 0,
                                  {ForEach(
                                      range(60), [](int i) { return i; }, cell)})),
             {200, 300});
    auto& scroll = *firstNodeOf<ScrollNode>(*view->graph().root());
    auto& grid = *firstNodeOf<LazyGridNode>(*view->graph().root());
    // The marker: the deepest node of fixed size 20 x 10 in the cell at `index`.
    auto markerTop = [&](int index) {
        double top = std::nan("");
        grid.forEachChild([&](Node& child) {
            if (child.frame().origin.y != 40.0 * index) {
                return;
            }
            std::function<void(Node&)> walk = [&](Node& node) {
                if (node.frame().size == Size{20, 10}) {
                    top = node.globalFrame().origin.y;
                }
                node.forEachChild(walk);
            };
            walk(child);
        });
        return top;
    };
    // 1 of padding, 2 of offset, 3 of padding above the marker; 2 + 5 above the reader.
    auto check = [&](double offset) {
        for (int i : {4, 7}) {
            EXPECT_DOUBLE_EQ(markerTop(i), 40 * i - offset + 6) << i;
            EXPECT_DOUBLE_EQ((*seen)[i], 40 * i - offset + 7) << i;
        }
    };
    check(0);
    for (double offset : {30.0, 60.5, 100.0, 20.0}) {
        SCOPED_TRACE(offset);
        scroll.setContentOffset({0, offset});
        view->updateNow();
        check(offset);
    }
    view->setFrame(Rect(0, 0, 180, 300));
    view->updateNow();
    check(20);
    scroll.setContentOffset({0, 45});
    view->updateNow();
    check(45);
}

TEST(LazyHGrid, FixedRowsFillLinesTowardsTheTrailingSide) {
    core::ManualClock clock;
    core::ScopedDefaultClock scoped{clock};
    std::vector<AnyView> cells;
    for (int i = 0; i < 1000; ++i) {
        cells.push_back(box(30, 20).id(i));
    }
    auto view = host(
        ScrollView(Axes::horizontal, LazyHGrid({GridItem{GridItemSize::fixed(20), 4, Alignment::top()},
                                                GridItem{GridItemSize::fixed(40), {}, Alignment::bottom()}},
                                               VerticalAlignment::top, 6, cells)),
        {200, 64});
    auto& grid = *firstNodeOf<LazyGridNode>(*view->graph().root());
    auto& document = *view->subviews().at(0)->subviews().at(0);
    // Lines of 30 points with 6 between; 200 visible and 200 beyond: lines 0 to 11.
    EXPECT_EQ(grid.builtCount(), 24u);
    auto f = frames(document);
    EXPECT_EQ(f.at(0), Rect(0, 0, 30, 20));
    EXPECT_EQ(f.at(1), Rect(0, 44, 30, 20)); // bottom of the 40-point row below the first
    EXPECT_EQ(f.at(3), Rect(36, 44, 30, 20));
}

// --- Scrolling to an identity, animated scrolls, reported momentum, scrollers -------------------

TEST(ScrollTo, FindsViewsOutsideLazyContainers) {
    core::ManualClock clock;
    core::ScopedDefaultClock scoped{clock};
    std::optional<ScrollViewProxy> proxy;
    std::vector<AnyView> boxes;
    for (int i = 0; i < 40; ++i) {
        boxes.push_back(box(100, 50).id(i));
    }
    auto view =
        host(ScrollViewReader{{},
                              [&proxy, boxes](ScrollViewProxy p) {
                                  proxy = p;
                                  return AnyView(ScrollView(VStack(HorizontalAlignment::center, 0, boxes)));
                              }},
             {100, 300});
    auto& scroll = *firstNodeOf<ScrollNode>(*view->graph().root());
    proxy->scrollTo(IdentityValue(10), UnitPoint::top());
    view->updateNow();
    EXPECT_EQ(scroll.contentOffset().y, 500);
    proxy->scrollTo(IdentityValue(20)); // below: its bottom edge at the bottom
    view->updateNow();
    EXPECT_EQ(scroll.contentOffset().y, 1050 - 300);
    proxy->scrollTo(IdentityValue(99)); // no such view: stays
    view->updateNow();
    EXPECT_EQ(scroll.contentOffset().y, 750);
}

TEST_F(LazyFixture, AnimatedScrollToBuildsTheRowsItPasses) {
    withAnimation(Animation::linear(1),
                  [&] { rows->proxy->scrollTo(IdentityValue(1000), UnitPoint::top()); });
    settle();
    EXPECT_EQ(scroll().phase(), ScrollPhase::animating);
    clock.advance(500ms);
    settle();
    EXPECT_NEAR(scroll().contentOffset().y, 25000, 100);
    EXPECT_TRUE(rows->alive.count(505)); // on the way: built
    EXPECT_FALSE(rows->alive.count(3));
    EXPECT_FALSE(rows->alive.count(1000));
    clock.advance(600ms);
    settle();
    EXPECT_EQ(scroll().contentOffset().y, 50000);
    EXPECT_EQ(scroll().phase(), ScrollPhase::idle);
    EXPECT_EQ(rows->alive, span(996, 1013));
}

TEST_F(WheelFixture, ReportedMomentumDrivesTheDecelerationAndItsEnd) {
    using P = ui::Event::Phase;
    make(std::make_shared<Pages>());
    flick(true);
    auto momentum = [&](double dy, P phase) {
        ui::Event e;
        e.type = ui::Event::Type::scrollWheel;
        e.scrollingDeltaY = dy;
        e.hasPreciseScrollingDeltas = true;
        e.momentumPhase = phase;
        view->subviews().at(0)->scrollWheel(e);
        view->updateNow();
    };
    momentum(-20, P::began);
    double at = scroll().contentOffset().y; // our own deceleration stopped where it was
    for (int i = 0; i < 3; ++i) {
        clock.advance(16ms);
        momentum(-20, P::changed);
    }
    EXPECT_EQ(scroll().contentOffset().y, at + 60);
    EXPECT_EQ(scroll().phase(), ScrollPhase::decelerating);
    momentum(0, P::ended);
    clock.advance(3s);
    EXPECT_EQ(scroll().contentOffset().y, 180); // the behaviour snapped the system's landing place
    EXPECT_EQ(*phases, (Phases{"interacting", "decelerating", "idle"}));
}

TEST_F(WheelFixture, OverlayScrollersShowWhileScrollingAndThenGo) {
    make();
    EXPECT_EQ(scroll().indicator(Axis::vertical), nullptr); // at rest: none
    send(-5, ui::Event::Phase::none, false);                // 200 points down
    auto* knob = scroll().indicator(Axis::vertical);
    ASSERT_NE(knob, nullptr);
    EXPECT_EQ(scroll().indicator(Axis::horizontal), nullptr); // vertical scroll view
    // Track of 496, knob 496 * 500 / 5000, moved 200 / 4500 of the rest.
    double length = 496 * 500.0 / 5000;
    EXPECT_NEAR(knob->frame().origin.y, 2 + (496 - length) * 200 / 4500, 1e-9);
    EXPECT_NEAR(knob->frame().size.height, length, 1e-9);
    EXPECT_EQ(knob->frame().origin.x, 100 - 2 - 5);
    clock.advance(200ms); // idle now
    EXPECT_NE(scroll().indicator(Axis::vertical), nullptr);
    // After lingering 0.8 s from idle the knob fades out, then goes.
    clock.advance(800ms);
    stepAnimations();
    knob = scroll().indicator(Axis::vertical);
    ASSERT_NE(knob, nullptr);
    EXPECT_LT(knob->layer()->opacity(), 1);
    clock.advance(1s);
    stepAnimations();
    EXPECT_EQ(scroll().indicator(Axis::vertical), nullptr);

    view = host(ScrollView(Axes::vertical, false, box(100, 5000)), {100, 500});
    send(-5, ui::Event::Phase::none, false);
    EXPECT_EQ(scroll().indicator(Axis::vertical), nullptr); // indicators switched off
    view = host(ScrollView(box(100, 400)), {100, 500});
    send(-5, ui::Event::Phase::none, false);
    EXPECT_EQ(scroll().indicator(Axis::vertical), nullptr); // nothing to scroll
}

// The knob as drawn: a dark bar at the trailing edge while scrolling (automatic), fading after
// it lingered; always there while there is something to scroll (visible); never (hidden).
TEST_F(WheelFixture, OverlayScrollersAsPixels) {
    auto knobPixels = [&] {
        const auto image = ui::Renderer::renderToImage(*view, 2);
        int dark = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = image.width() - 14; x < image.width(); ++x) {
                const auto p = image.pixel(x, y);
                dark += p.r < 200 ? 1 : 0;
            }
        }
        return dark;
    };
    auto page = [](ScrollIndicatorVisibility visibility) {
        return scrollIndicators(AnyView(ScrollView(VStack(HorizontalAlignment::center, 0,
                                                          {AnyView(Color::white().frame(100, 5000))}))),
                                visibility);
    };
    // The knob is 5 x 49.6 points: at 2 pixels a point about 10 x 99 pixels.
    const int knob = 10 * 99;
    view = host(page(ScrollIndicatorVisibility::automatic), {100, 500});
    EXPECT_EQ(knobPixels(), 0);
    send(-5, ui::Event::Phase::none, false);
    EXPECT_NEAR(knobPixels(), knob, knob / 5);
    // Idle 0.1 s after the turn, lingered 0.8 s more: 0.1 s into the 0.25 s fade.
    clock.advance(1s);
    stepAnimations();
    const int fading = knobPixels();
    const auto image = ui::Renderer::renderToImage(*view, 2);
    const auto* drawn = scroll().indicator(Axis::vertical);
    ASSERT_NE(drawn, nullptr);
    const auto centre = image.pixel(int(drawn->frame().midX() * 2), int(drawn->frame().midY() * 2));
    EXPECT_GT(centre.r, 255 * 0.6 + 10) << "lighter than the whole knob's 40 % black";
    EXPECT_LT(centre.r, 250);
    EXPECT_GT(fading, 0);
    clock.advance(1s);
    stepAnimations();
    EXPECT_EQ(knobPixels(), 0);

    view = host(page(ScrollIndicatorVisibility::visible), {100, 500});
    EXPECT_NEAR(knobPixels(), knob, knob / 5) << "shown at rest";
    send(-5, ui::Event::Phase::none, false);
    clock.advance(3s);
    stepAnimations();
    EXPECT_NEAR(knobPixels(), knob, knob / 5) << "and still after scrolling";

    view = host(page(ScrollIndicatorVisibility::hidden), {100, 500});
    send(-5, ui::Event::Phase::none, false);
    EXPECT_EQ(knobPixels(), 0);
}

// A scroll view takes the safe area it lies in (a titlebar's, say) into its content insets: the
// content starts below it and scrolls clear of the bottom one, and sees no safe area itself.
TEST(ScrollSafeArea, TheSafeAreaInsetsTheContentWhichSeesNoneItself) {
    core::ManualClock clock;
    core::ScopedDefaultClock scoped{clock};
    std::vector<AnyView> boxes;
    for (int i = 0; i < 40; ++i) {
        boxes.push_back(box(100, 50));
    }
    std::optional<EdgeInsets> seenInside;
    boxes.push_back(AnyView(GeometryReader([&seenInside](const GeometryProxy& g) {
                        seenInside = g.safeAreaInsets();
                        return AnyView(box(100, 10));
                    })).frame(100, 10));
    auto view = host(ScrollView(VStack(HorizontalAlignment::center, 0, boxes))
                         .contentMargins(EdgeInsets{.bottom = 4})
                         .environment<SafeAreaInsetsKey>(EdgeInsets{.top = 28, .bottom = 10}),
                     {100, 300});
    auto& scroll = *firstNodeOf<ScrollNode>(*view->graph().root());
    EXPECT_EQ(scroll.contentOffset().y, -28);
    EXPECT_EQ(scroll.geometry().contentInsets, (EdgeInsets{.top = 28, .bottom = 14}));
    scroll.setContentOffset({0, 1e6});
    view->updateNow();
    EXPECT_EQ(scroll.contentOffset().y, 2010 + 14 - 300);
    ASSERT_TRUE(seenInside.has_value());
    EXPECT_EQ(*seenInside, EdgeInsets{});
}

/// The label one cell of a grid publishes (the last non-empty contribution wins).
struct CellLabelKey {
    using Value = std::string;
    static Value defaultValue() { return {}; }
    template <class Next> static void reduce(Value& value, Next next) {
        if (auto n = next(); !n.empty()) {
            value = n;
        }
    }
};

// A lazy grid in a window scrolled so that lines come and go: the cells that stay keep their
// window (none leaves it and comes back as others are built), they stay in the order of the
// cells, and a preference published by one cell deep inside the grid reaches an observer outside
// the scroll view while the cell is built, and goes when the cell goes.
TEST(LazyVGrid, CellsKeepTheirWindowAndTheirPreferencesReachOutside) {
    core::ManualClock clock;
    core::ScopedDefaultClock scoped{clock};
    auto proxy = std::make_shared<std::optional<ScrollViewProxy>>();
    auto seen = std::make_shared<std::vector<std::string>>();
    auto content = ScrollViewReader{{}, [proxy](ScrollViewProxy p) {
                                        *proxy = p;
                                        return AnyView(ScrollView(LazyVGrid(
                                            {GridItem{GridItemSize::adaptive(140), 10, {}}},
                                            HorizontalAlignment::center, 10,
                                            {ForEach(
                                                range(2000), [](int i) { return i; },
                                                [](int i) {
                                                    AnyView cell = box(100, 50);
                                                    return i == 6 ? cell.preference<CellLabelKey>("six") : cell;
                                                })})));
                                    }};
    auto view = host(AnyView(content).onPreferenceChange<CellLabelKey>(
                         [seen](const std::string& label) { seen->push_back(label); }),
                     {620, 500});
    auto window = ui::Window::make(Rect(0, 0, 620, 500), ui::StyleMask::borderless);
    window->setContentView(view);
    auto settle = [&] {
        view->updateNow();
        MainExecutor::shared().runUntilIdle();
        clock.fireDue();
        view->updateNow();
        MainExecutor::shared().runUntilIdle();
    };
    settle();
    ASSERT_FALSE(seen->empty());
    EXPECT_EQ(seen->back(), "six");
    (*proxy)->scrollTo(IdentityValue(1200), UnitPoint::top());
    settle();
    EXPECT_EQ(seen->back(), "") << "the publishing cell went";
    auto& document = *view->subviews().at(0)->subviews().at(0);
    ASSERT_GT(document.subviews().size(), 20u);
    // A cell in the middle stays built while the grid scrolls back up two lines, which builds
    // lines above those already there.
    auto kept = document.subviews().at(document.subviews().size() / 2);
    int windowChanges = 0;
    kept->addWindowObserver([&](ui::Window*) { ++windowChanges; });
    (*proxy)->scrollTo(IdentityValue(1192), UnitPoint::top());
    settle();
    EXPECT_EQ(kept->superview(), &document);
    EXPECT_EQ(kept->window(), window.get());
    EXPECT_EQ(windowChanges, 0);
    for (std::size_t i = 1; i < document.subviews().size(); ++i) {
        const auto a = document.subviews()[i - 1]->frame().origin, b = document.subviews()[i]->frame().origin;
        EXPECT_TRUE(a.y < b.y || (a.y == b.y && a.x < b.x)) << "cells in their order at " << i;
    }
    (*proxy)->scrollTo(IdentityValue(4), UnitPoint::top());
    settle();
    EXPECT_EQ(seen->back(), "six") << "built again, it publishes again";
    window->close();
}

} // namespace
} // namespace platform::declarative::test
