// A lazy grid whose cells are replaced: the frame that shows the new cells builds the lines that
// show (or the first of them, the rest following a batch a turn), the lines of the margin after
// them follow a batch a turn. Each case runs beside the same grid told to build everything at once
// (`marginCellsPerTurn` and `visibleCellsPerTurn` 0), which is what a full build shows: the same
// pictures (the lines not built yet showing the grid's background), cells, state and appear and
// disappear events.

#include "Platform/declarative/tests/TestSupport.hpp"

#include "Platform/core/Clock.hpp"
#include "Platform/core/MainExecutor.hpp"

#include <map>
#include <set>
#include <string>
#include <vector>

namespace platform::declarative::test {
namespace {

using namespace std::chrono_literals;
using core::MainExecutor;

struct Log {
    std::vector<std::string> events; // "+id" as a cell appears, "-id" as it disappears
    std::set<int> alive;
    std::map<int, std::function<void(int)>> setMark;
    std::map<int, int> shownMark;
    std::optional<ScrollViewProxy> proxy;
};

/// A cell of its own colour (from its id), 50 points tall, or 90 for the ids `tall` says.
struct Cell : View<Cell> {
    int id = 0;
    std::shared_ptr<Log> log;
    bool tall = false;
    bool grouped = false; // drawn into a kept raster of its own
    State<int> mark{0, "mark"};
    bool operator==(const Cell& other) const {
        return id == other.id && log == other.log && tall == other.tall && grouped == other.grouped;
    }
    AnyView body() const {
        auto l = log;
        const int i = id;
        auto m = mark;
        l->setMark[i] = [m](int v) { m.set(v); };
        l->shownMark[i] = *mark;
        const double shade = double((i * 37) % 200 + 30) / 255.0;
        AnyView face = Color::sRGB(shade, 1 - shade, double(*mark % 4) / 4.0);
        if (grouped) {
            face = drawingGroup(face);
        }
        return face.frame(std::nullopt, tall ? 90 : 50)
            .onAppear([l, i] {
                l->events.push_back("+" + std::to_string(i));
                l->alive.insert(i);
            })
            .onDisappear([l, i] {
                l->events.push_back("-" + std::to_string(i));
                l->alive.erase(i);
            });
    }
};

std::vector<int> ids(int from, int count) {
    std::vector<int> out;
    for (int i = 0; i < count; ++i) {
        out.push_back(from + i);
    }
    return out;
}

/// Four columns (adaptive, at least 140 in 620 points) of cells, lines 60 apart under a 500-point
/// viewport: lines 0 to 8 show (the last from 480), lines 9 to 11 lie within the 200 of margin.
struct Grid {
    Grid(std::size_t perTurn, bool indexed, std::size_t visiblePerTurn = 0)
        : perTurn(perTurn), indexed(indexed), visiblePerTurn(visiblePerTurn) {}
    std::size_t perTurn;
    bool indexed;
    std::size_t visiblePerTurn; // 0: the lines that show are built with the change
    std::function<bool(int)> tall = [](int) { return false; };
    bool grouped = false;
    std::shared_ptr<Log> log = std::make_shared<Log>();
    std::shared_ptr<HostingView> view;

    AnyView root(const std::vector<int>& list) const {
        auto l = log;
        auto t = tall;
        const bool g = grouped;
        auto make = [l, t, g](int i) { return Cell{{}, i, l, t(i), g}; };
        auto id = [](const int& i) -> const int& { return i; };
        ForEachView cells = indexed ? ForEachByIndex(list, id, make) : ForEach(list, id, make);
        const std::size_t n = perTurn, v = visiblePerTurn;
        return AnyView(ScrollViewReader{{}, [l, cells, n, v](ScrollViewProxy proxy) {
                                            l->proxy = proxy;
                                            LazyGridView grid =
                                                LazyVGrid({GridItem{GridItemSize::adaptive(140), 10, {}}},
                                                          HorizontalAlignment::center, 10, {AnyView(cells)});
                                            grid.marginCellsPerTurn = n;
                                            grid.visibleCellsPerTurn = v;
                                            return AnyView(ScrollView(AnyView(std::move(grid))));
                                        }});
    }
    void show(const std::vector<int>& list) {
        if (!view) {
            view = host(root(list), {620, 500});
            view->graph().setInWindow(true);
        } else {
            view->setRootView(root(list));
        }
        settle();
    }
    /// What runs in one turn without time passing: no batch of the margin comes in it.
    void settle() {
        view->updateNow();
        MainExecutor::shared().runUntilIdle();
        view->updateNow();
    }
    LazyGridNode& grid() { return *firstNodeOf<LazyGridNode>(*view->graph().root()); }
    ScrollNode& scroll() { return *firstNodeOf<ScrollNode>(*view->graph().root()); }
    graphics::Image picture() { return ui::Renderer::renderToImage(*view, 1); }
    /// The rasters made ahead of need for what lies in the scroll view's prefetch margin, pass
    /// after pass until one makes nothing.
    std::uint64_t madeAhead() {
        const auto before = ui::Renderer::statistics().rastersPrepared;
        ui::Renderer::Options options;
        options.now = core::defaultClock().now();
        for (int pass = 0; pass < 50 && ui::Renderer::prepareAhead(*view, 1, 1 << 20, options) > 0; ++pass) {
        }
        return ui::Renderer::statistics().rastersPrepared - before;
    }
    std::vector<Rect> cellFrames() {
        std::vector<Rect> out;
        grid().forEachChild([&](Node& cell) { out.push_back(cell.frame()); });
        return out;
    }
};

struct LazyGridMargin : ::testing::Test {
    core::ManualClock clock;
    core::ScopedDefaultClock scoped{clock};

    /// A display frame passes: the grid's timer asks for the next batch, which the update builds.
    void frame(Grid& g) {
        clock.advance(17ms);
        g.settle();
    }
    void frames(Grid& g, int count) {
        for (int i = 0; i < count; ++i) {
            frame(g);
        }
    }
};

std::set<int> span(int from, int to) {
    std::set<int> s;
    for (int i = from; i <= to; ++i) {
        s.insert(i);
    }
    return s;
}

bool samePixels(const graphics::Image& a, const graphics::Image& b) {
    if (a.width() != b.width() || a.height() != b.height()) {
        return false;
    }
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const auto p = a.pixel(x, y), q = b.pixel(x, y);
            if (p.r != q.r || p.g != q.g || p.b != q.b || p.a != q.a) {
                return false;
            }
        }
    }
    return true;
}

TEST_F(LazyGridMargin, TheChangedCellsShowAsBuiltAnewAndTheMarginFollowsALineATurnNearestFirst) {
    for (bool indexed : {true, false}) {
        SCOPED_TRACE(indexed ? "ForEachByIndex" : "ForEach");
        Grid grid(4, indexed);
        grid.show(ids(0, 400));
        EXPECT_EQ(grid.log->alive, span(0, 47)) << "a grid that first shows builds its margin at once";
        EXPECT_FALSE(grid.grid().marginWaits());
        grid.log->setMark[2](3); // a cell kept through the change keeps its state
        grid.settle();

        // Cells 2 and 3 stay (moved to the front); the rest of what shows is new.
        std::vector<int> next = ids(1000, 398);
        next.insert(next.begin(), {2, 3});
        grid.show(next);
        Grid fresh(4, indexed);
        fresh.show(next);
        fresh.log->setMark[2](3);
        fresh.settle();
        // The frame of the change: lines 0 to 8, exactly as a tree built anew shows them.
        EXPECT_EQ(grid.log->alive.size(), 36u);
        EXPECT_TRUE(grid.log->alive.count(2) && grid.log->alive.count(1033));
        EXPECT_FALSE(grid.log->alive.count(1034));
        EXPECT_TRUE(grid.grid().marginWaits());
        EXPECT_EQ(grid.log->shownMark[2], 3);
        EXPECT_TRUE(samePixels(grid.picture(), fresh.picture())) << "the first frame's picture";
        EXPECT_EQ(grid.scroll().geometry().contentSize, fresh.scroll().geometry().contentSize);

        grid.settle();
        EXPECT_EQ(grid.log->alive.size(), 36u) << "no batch before the next frame";
        frame(grid);
        EXPECT_EQ(grid.log->alive.size(), 40u) << "one line a frame";
        EXPECT_TRUE(grid.log->alive.count(1034) && grid.log->alive.count(1037)) << "the nearest line first";
        frames(grid, 2);
        EXPECT_FALSE(grid.grid().marginWaits());
        EXPECT_EQ(grid.log->alive, fresh.log->alive);
        EXPECT_EQ(grid.cellFrames(), fresh.cellFrames());
        frames(grid, 3);
        EXPECT_EQ(grid.log->alive, fresh.log->alive) << "nothing more is built";
    }
}

TEST_F(LazyGridMargin, TheCellsAppearAndDisappearInTheOrderOfAFullBuild) {
    // The grid beside one that builds its margin in the frame of the change: the events of the
    // frame are the full build's with the margin's appearances left out, and those follow in order.
    Grid later(24, true), atOnce(0, true);
    for (Grid* g : {&later, &atOnce}) {
        g->show(ids(0, 400));
        g->log->events.clear();
    }
    std::vector<int> next = ids(20, 380); // cells 0 to 19 leave, 48 to 67 come in
    for (Grid* g : {&later, &atOnce}) {
        g->show(next);
    }
    std::vector<std::string> marginEvents;
    for (int i = 56; i < 68; ++i) {
        marginEvents.push_back("+" + std::to_string(i));
    }
    std::vector<std::string> frameEvents = atOnce.log->events;
    ASSERT_GE(frameEvents.size(), marginEvents.size());
    EXPECT_EQ(std::vector<std::string>(frameEvents.end() - 12, frameEvents.end()), marginEvents);
    frameEvents.resize(frameEvents.size() - 12);
    EXPECT_EQ(later.log->events, frameEvents);
    frames(later, 2);
    EXPECT_FALSE(later.grid().marginWaits());
    EXPECT_EQ(later.log->events, atOnce.log->events);
    // Lines that show waiting too: the frame's events are the start of the full build's, the
    // rest follow in order.
    Grid shownLater(4, true, 4);
    shownLater.show(ids(0, 400));
    shownLater.log->events.clear();
    shownLater.show(next);
    ASSERT_TRUE(shownLater.grid().visibleWaits());
    ASSERT_LT(shownLater.log->events.size(), atOnce.log->events.size());
    EXPECT_TRUE(std::equal(shownLater.log->events.begin(), shownLater.log->events.end(), atOnce.log->events.begin()));
    // A line a turn, the kept cells' lines (20 to 47, moved up) among them, then the margin.
    frames(shownLater, 16);
    EXPECT_FALSE(shownLater.grid().marginWaits());
    EXPECT_EQ(shownLater.log->events, atOnce.log->events);
}

TEST_F(LazyGridMargin, AScrollBeforeTheMarginIsBuiltBuildsWhatIsNearAtOnce) {
    struct Case {
        const char* name;
        std::function<void(Grid&)> scroll;
    };
    const std::vector<Case> cases = {
        {"a wheel into the margin",
         [](Grid& g) {
             ui::Event e;
             e.type = ui::Event::Type::scrollWheel;
             e.scrollingDeltaY = -100;
             e.hasPreciseScrollingDeltas = true;
             g.scroll().scrollWheel(e);
             g.settle();
         }},
        {"scrollTo a cell of the margin",
         [](Grid& g) {
             g.log->proxy->scrollTo(IdentityValue(1040), UnitPoint::bottom());
             g.settle();
         }},
        {"scrollTo a cell far away",
         [](Grid& g) {
             g.log->proxy->scrollTo(IdentityValue(1300), UnitPoint::top());
             g.settle();
         }},
    };
    for (const auto& c : cases) {
      // The margin waiting alone, and lines that show waiting too (two lines a turn).
      for (std::size_t visiblePerTurn : {0u, 8u}) {
        SCOPED_TRACE(std::string(c.name) + (visiblePerTurn ? ", lines that show waiting" : ""));
        Grid later(4, true, visiblePerTurn), atOnce(0, true);
        for (Grid* g : {&later, &atOnce}) {
            g->show(ids(0, 400));
            g->show(ids(1000, 400));
        }
        ASSERT_TRUE(later.grid().marginWaits());
        EXPECT_EQ(later.grid().visibleWaits(), visiblePerTurn > 0);
        for (Grid* g : {&later, &atOnce}) {
            c.scroll(*g);
        }
        EXPECT_EQ(later.scroll().contentOffset(), atOnce.scroll().contentOffset());
        EXPECT_EQ(later.log->alive, atOnce.log->alive) << "built in the scroll's own frame";
        EXPECT_FALSE(later.grid().marginWaits());
        EXPECT_FALSE(later.grid().visibleWaits());
        EXPECT_EQ(later.view->graph().lazyLinesWaitingToShow(), 0u);
        EXPECT_TRUE(samePixels(later.picture(), atOnce.picture()));
        EXPECT_EQ(later.cellFrames(), atOnce.cellFrames());
        frames(later, 3);
        EXPECT_EQ(later.log->alive, atOnce.log->alive);
      }
    }
}

TEST_F(LazyGridMargin, CellsChangedAgainBeforeTheMarginIsBuiltBuildNoneOfTheOldOnes) {
  // The margin waiting (1036 to 1047), and the lines that show after the first two too (from 1008).
  for (std::size_t visiblePerTurn : {0u, 8u}) {
    SCOPED_TRACE(visiblePerTurn ? "lines that show waiting" : "the margin waiting");
    Grid grid(4, true, visiblePerTurn);
    grid.show(ids(0, 400));
    grid.show(ids(1000, 400));
    ASSERT_TRUE(grid.grid().marginWaits());
    const int firstWaiting = visiblePerTurn ? 1008 : 1036;
    std::vector<int> third = ids(2000, 400);
    third[37] = 1040; // one of the waiting cells, now in the margin's first line
    grid.show(third);
    frames(grid, 8);
    for (int stale = firstWaiting; stale < 1048; ++stale) {
        if (stale == 1040) {
            continue;
        }
        EXPECT_EQ(std::count(grid.log->events.begin(), grid.log->events.end(), "+" + std::to_string(stale)),
                  0)
            << stale << " belonged to the cells replaced before their turn";
    }
    std::set<int> want(third.begin(), third.begin() + 48);
    EXPECT_EQ(grid.log->alive, want);
    EXPECT_FALSE(grid.grid().marginWaits());
  }
}

TEST_F(LazyGridMargin, LinesOfOtherLengthsAboveWhatShowsBuildTheMarginAtOnce) {
    // Scrolled down the grid, the lines above what shows are placed at the mean of those measured:
    // with lines of the margin taller than those that show, leaving them out would move what shows
    // (here by a line and more).
    Grid later(4, true), shownLater(4, true, 8), atOnce(0, true);
    auto tall = [](int i) { return i >= 1020; };
    for (Grid* g : {&later, &shownLater, &atOnce}) {
        g->tall = tall;
        g->show(ids(0, 400));
        g->log->proxy->scrollTo(IdentityValue(200), UnitPoint::top());
        g->settle();
    }
    std::vector<int> next;
    for (int i = 0; i < 400; ++i) {
        next.push_back(i < 200 ? i : 1000 + (i - 200));
    }
    for (Grid* g : {&later, &shownLater, &atOnce}) {
        g->show(next);
    }
    for (Grid* g : {&later, &shownLater}) {
        EXPECT_FALSE(g->grid().marginWaits());
        EXPECT_EQ(g->log->alive, atOnce.log->alive);
        EXPECT_TRUE(samePixels(g->picture(), atOnce.picture()));
    }
}

TEST_F(LazyGridMargin, TheMarginsCellsAreMadeAheadOnceBuiltAsWhenBuiltWithTheChange) {
    // Cells in rasters of their own: those of the margin within the prefetch margin (lines 9 and
    // 10) are made ahead of need once they are built, as when the change built them. One grid at
    // a time: a pass over a tree outside any window takes every such tree's scroll views.
    struct Seen {
        std::uint64_t beforeTheMargin = 0, madeAhead = 0;
        graphics::Image picture;
    };
    auto run = [this](std::size_t perTurn) {
        Grid g(perTurn, true);
        g.grouped = true;
        g.show(ids(0, 400));
        g.picture();
        g.madeAhead();
        g.show(ids(1000, 400));
        g.picture(); // the frame of the change
        Seen seen;
        seen.beforeTheMargin = g.madeAhead();
        frames(g, 2);
        EXPECT_FALSE(g.grid().marginWaits());
        seen.madeAhead = seen.beforeTheMargin + g.madeAhead();
        seen.picture = g.picture();
        return seen;
    };
    const Seen atOnce = run(0), later = run(24);
    EXPECT_GE(atOnce.madeAhead, 8u);
    EXPECT_EQ(later.beforeTheMargin, 0u) << "nothing of the margin is built in the frame of the change";
    EXPECT_EQ(later.madeAhead, atOnce.madeAhead);
    EXPECT_TRUE(samePixels(later.picture, atOnce.picture));
}

/// Whether rows `from` to `to` (pixels) of `a` are those of `b`.
bool sameRows(const graphics::Image& a, const graphics::Image& b, int from, int to) {
    if (a.width() != b.width() || a.height() != b.height()) {
        return false;
    }
    for (int y = std::max(0, from); y < std::min(to, a.height()); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const auto p = a.pixel(x, y), q = b.pixel(x, y);
            if (p.r != q.r || p.g != q.g || p.b != q.b || p.a != q.a) {
                return false;
            }
        }
    }
    return true;
}

TEST_F(LazyGridMargin, TheLinesThatShowAreBuiltOverTurnsFromTheTopAndShowNothingUntilBuilt) {
    for (bool indexed : {true, false}) {
        SCOPED_TRACE(indexed ? "ForEachByIndex" : "ForEach");
        Grid grid(4, indexed, 8); // about two lines that show a turn, a line of the margin
        grid.show(ids(0, 400));
        EXPECT_EQ(grid.log->alive, span(0, 47)) << "a grid that first shows builds everything near at once";
        EXPECT_FALSE(grid.grid().visibleWaits());
        grid.log->setMark[5](3);
        grid.settle();

        // 2 and 3 stay at the front; 5 (its state with it) moves down to line 7, under lines not
        // built at first; the rest is new.
        std::vector<int> next = ids(1000, 397);
        next.insert(next.begin(), {2, 3});
        next.insert(next.begin() + 30, 5);
        grid.show(next);
        Grid fresh(0, indexed), empty(0, indexed);
        fresh.show(next);
        fresh.log->setMark[5](3);
        fresh.settle();
        empty.show({});
        const graphics::Image whole = fresh.picture(), background = empty.picture();

        // Turn by turn the built lines are the first ones (the kept cell aside), they show as the
        // full build shows them, and the lines after them show the grid's background.
        std::size_t builtLines = 0, aliveBefore = 3; // 2, 3 and 5 were kept
        int turns = 0;
        while (true) {
            SCOPED_TRACE("turn " + std::to_string(turns));
            std::size_t lines = 0;
            while (lines < 9 && std::all_of(next.begin() + std::ptrdiff_t(lines * 4),
                                            next.begin() + std::ptrdiff_t(lines * 4 + 4),
                                            [&](int id) { return grid.log->alive.count(id) > 0; })) {
                ++lines;
            }
            EXPECT_GT(lines, builtLines) << "at least a line a turn";
            EXPECT_LE(grid.log->alive.size() - aliveBefore, 8u + 3u) << "whole lines of about the bound";
            builtLines = lines;
            aliveBefore = grid.log->alive.size();
            std::set<int> want(next.begin(), next.begin() + std::ptrdiff_t(lines * 4));
            want.insert(5);
            std::vector<int> extra;
            std::set_symmetric_difference(grid.log->alive.begin(), grid.log->alive.end(), want.begin(), want.end(),
                                          std::back_inserter(extra));
            EXPECT_EQ(extra, std::vector<int>{}) << "nothing after the built lines but the kept cell";
            EXPECT_EQ(grid.grid().visibleWaits(), lines < 9);
            EXPECT_EQ(grid.view->graph().lazyLinesWaitingToShow(), lines < 9 ? 1u : 0u);
            const graphics::Image picture = grid.picture();
            const int split = int(lines) * 60;
            EXPECT_TRUE(sameRows(picture, whole, 0, split)) << "the built lines as a full build shows them";
            EXPECT_TRUE(sameRows(picture, background, split, 500)) << "the rest of the grid empty";
            if (lines == 9 || turns == 10) {
                break;
            }
            frame(grid);
            ++turns;
        }
        EXPECT_GE(turns, 3);
        EXPECT_EQ(grid.log->shownMark[5], 3) << "the kept cell keeps its state";
        EXPECT_TRUE(grid.grid().marginWaits()) << "the margin follows the lines that show";
        frames(grid, 4);
        EXPECT_FALSE(grid.grid().marginWaits());
        EXPECT_EQ(grid.log->alive, fresh.log->alive);
        EXPECT_EQ(grid.cellFrames(), fresh.cellFrames());
        EXPECT_EQ(grid.scroll().geometry().contentSize, fresh.scroll().geometry().contentSize);
        EXPECT_TRUE(samePixels(grid.picture(), whole));
    }
}

TEST_F(LazyGridMargin, KeptCellsThatMoveWithinWhatShowsArePlacedALineAtATimeAsNewOnesAreBuilt) {
    // Cells 0 to 19 leave: 20 to 47, kept, move up five lines (seven lines of them, lines 0 to
    // 6), new cells follow. Moving a kept cell into view costs the frame about what a new one does
    // (its picture drawn at a new place), so the lines of kept cells count against the turn's
    // bound too: about two lines a turn here, from the top, and nothing shows below them but the
    // grid's background (no kept cell at a place the full build would not give it).
    Grid grid(4, true, 8), fresh(0, true), empty(0, true);
    grid.show(ids(0, 400));
    grid.log->setMark[30](3);
    grid.settle();
    grid.log->events.clear();
    const std::vector<int> next = ids(20, 380);
    grid.show(next);
    fresh.show(ids(0, 400));
    fresh.log->setMark[30](3);
    fresh.settle();
    fresh.log->events.clear();
    fresh.show(next);
    empty.show({});
    const graphics::Image whole = fresh.picture(), background = empty.picture();
    EXPECT_TRUE(grid.grid().visibleWaits()) << "seven lines of kept cells are more than a turn's";
    int lines = 0, turns = 0;
    while (true) {
        SCOPED_TRACE("turn " + std::to_string(turns));
        const graphics::Image picture = grid.picture();
        int shown = 0;
        while (shown < 9 && sameRows(picture, whole, shown * 60, shown * 60 + 60)) {
            ++shown;
        }
        EXPECT_GT(shown, lines) << "at least a line a turn";
        EXPECT_LE(shown - lines, 2) << "about the bound a turn, kept cells counted";
        lines = shown;
        EXPECT_TRUE(sameRows(picture, background, lines * 60, 500)) << "below the placed lines, the background";
        if (lines == 9 || turns == 10) {
            break;
        }
        frame(grid);
        ++turns;
    }
    EXPECT_GE(turns, 4);
    frames(grid, 6);
    EXPECT_FALSE(grid.grid().marginWaits());
    EXPECT_EQ(grid.log->events, fresh.log->events) << "kept cells neither disappear nor appear again";
    EXPECT_EQ(grid.log->shownMark[30], 3) << "a kept cell keeps its state";
    EXPECT_EQ(grid.log->alive, fresh.log->alive);
    EXPECT_EQ(grid.cellFrames(), fresh.cellFrames());
    EXPECT_EQ(grid.scroll().geometry().contentSize, fresh.scroll().geometry().contentSize);
    EXPECT_TRUE(samePixels(grid.picture(), whole));
}

TEST_F(LazyGridMargin, LinesPlacedAfterAChangeStayShownWhenTheirCellsResizeBeforeTheRestIsPlaced) {
    // The first turn places lines 0 and 1 (kept cells 20 to 27); then cell 21 grows (a new value,
    // the same cells) before the next turn: the placed lines move with it, as a full build places
    // them, rather than waiting again out of sight.
    Grid grid(4, true, 8), fresh(0, true), empty(0, true);
    grid.show(ids(0, 400));
    const std::vector<int> next = ids(20, 380);
    grid.show(next);
    ASSERT_TRUE(grid.grid().visibleWaits());
    auto tall = [](int i) { return i == 21; };
    grid.tall = tall;
    grid.show(next);
    fresh.tall = tall;
    fresh.show(next);
    empty.show({});
    const graphics::Image picture = grid.picture();
    EXPECT_TRUE(sameRows(picture, fresh.picture(), 0, 90 + 10 + 60)) << "lines 0 and 1 at their new places";
    EXPECT_TRUE(sameRows(picture, empty.picture(), 90 + 10 + 60, 500)) << "the rest of the grid empty";
    frames(grid, 16);
    EXPECT_FALSE(grid.grid().marginWaits());
    EXPECT_EQ(grid.cellFrames(), fresh.cellFrames());
    EXPECT_TRUE(samePixels(grid.picture(), fresh.picture()));
}

TEST_F(LazyGridMargin, AGridWithFewerCellsThanABatchShowsItsChangeAtOnce) {
    Grid grid(4, true, 8), fresh(0, true);
    grid.show(ids(0, 6));
    grid.show(ids(100, 6));
    fresh.show(ids(100, 6));
    EXPECT_EQ(grid.log->alive, span(100, 105));
    EXPECT_FALSE(grid.grid().visibleWaits());
    EXPECT_FALSE(grid.grid().marginWaits());
    EXPECT_TRUE(samePixels(grid.picture(), fresh.picture()));
}

TEST_F(LazyGridMargin, ManyCellsLeavingDisappearInTheirOrderBeforeOrAfterTheCellsBuiltBesideThem) {
    // The 48 cells built (lines 0 to 11) leave together, more than the grid drops in one go after
    // reading their nodes ahead: wherever they are dropped (matched against a new list, placed out
    // of reach, scrolled away), they disappear in their order, and the cells built in the same
    // placement appear, in their order, before or after them as they always did.
    std::vector<std::string> leaving;
    for (int i = 0; i < 48; ++i) {
        leaving.push_back("-" + std::to_string(i));
    }
    std::vector<int> movedAway = ids(1000, 200);
    for (int i : ids(0, 400)) {
        movedAway.push_back(i);
    }
    struct Case {
        const char* name;
        std::function<void(Grid&)> change;
        bool leaveFirst;
        int firstBuilt;
    };
    const std::vector<Case> cases = {
        {"a new list: they leave with the match, before the new cells appear",
         [](Grid& g) { g.show(ids(1000, 400)); }, true, 1000},
        {"kept, but moved out of reach: they leave in the placement, after the lines near are built",
         [movedAway](Grid& g) { g.show(movedAway); }, false, 1000},
        {"scrolled away: the lines above go before the lines coming in are built",
         [](Grid& g) {
             g.log->proxy->scrollTo(IdentityValue(200), UnitPoint::top());
             g.settle();
         },
         true, 184},
    };
    for (const auto& c : cases) {
        for (bool indexed : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (indexed ? "" : ", rows flattened"));
            Grid grid(0, indexed);
            grid.show(ids(0, 400));
            ASSERT_EQ(grid.log->alive, span(0, 47));
            grid.log->events.clear();
            c.change(grid);
            const auto& events = grid.log->events;
            ASSERT_GT(events.size(), leaving.size());
            const std::size_t built = events.size() - leaving.size();
            const auto leftAt = c.leaveFirst ? events.begin() : events.begin() + std::ptrdiff_t(built);
            EXPECT_EQ(std::vector<std::string>(leftAt, leftAt + std::ptrdiff_t(leaving.size())), leaving);
            const auto builtAt = c.leaveFirst ? events.begin() + std::ptrdiff_t(leaving.size()) : events.begin();
            std::vector<std::string> appeared(builtAt, builtAt + std::ptrdiff_t(built));
            std::vector<std::string> expected;
            for (int i = c.firstBuilt; i < c.firstBuilt + int(built); ++i) {
                expected.push_back("+" + std::to_string(i));
            }
            EXPECT_EQ(appeared, expected);
            EXPECT_EQ(grid.log->alive, span(c.firstBuilt, c.firstBuilt + int(built) - 1));
            EXPECT_EQ(grid.cellFrames().size(), built);
        }
    }
}

} // namespace
} // namespace platform::declarative::test
