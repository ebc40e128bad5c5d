// Scroll views and lazy stacks on the manual clock: which rows are built, their lifecycle,
// programmatic scrolling, wheel and touchpad scrolling with phases and deceleration.

#include "Platform/declarative/tests/TestSupport.hpp"

#include "Platform/core/Clock.hpp"
#include "Platform/core/Timeout.hpp"

#include <cmath>
#include <set>

namespace platform::declarative::test {
namespace {

using namespace std::chrono_literals;
using core::MainExecutor;

template <class T> T* findNode(Node& node) {
    if (auto* t = dynamic_cast<T*>(&node)) {
        return t;
    }
    T* found = nullptr;
    node.forEachChild([&](Node& child) {
        if (!found) {
            found = findNode<T>(child);
        }
    });
    return found;
}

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
    ScrollNode& scroll() { return *findNode<ScrollNode>(*view->graph().root()); }
    LazyStackNode& lazy() { return *findNode<LazyStackNode>(*view->graph().root()); }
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
    ScrollNode& scroll() { return *findNode<ScrollNode>(*view->graph().root()); }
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

TEST_F(WheelFixture, TargetBehaviourChangesWhereAFlickLands) {
    make(std::make_shared<Pages>());
    flick(true);
    clock.advance(3s);
    EXPECT_EQ(scroll().contentOffset().y, 360);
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
