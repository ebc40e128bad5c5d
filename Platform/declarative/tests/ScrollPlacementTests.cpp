// What a scroll frame lays out in a lazy grid: the cells that stay keep their placement and only
// move with the content, the lines coming in are built and placed once, and a cell that changes
// while the grid scrolls is placed and drawn where a fresh layout puts it.

#include "Platform/declarative/tests/TestSupport.hpp"

#include "Platform/core/MainExecutor.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

namespace platform::declarative::test {
namespace {

std::vector<int> range(int n) {
    std::vector<int> v(n);
    for (int i = 0; i < n; ++i) {
        v[i] = i;
    }
    return v;
}

/// What the cells saw: how often each cell's leaf was laid out, where it lay in the root the
/// last time, and which cells are on screen (appeared and not yet disappeared).
struct Seen {
    std::map<int, int> placements;
    std::map<int, Rect> global;
    std::set<int> alive;
    std::map<int, double> readerTop; // a geometry reader's report, for the cells that carry one
    int published = 0;               // the sum of the cells' preference values, as the page hears it
};

/// Each cell publishes one: the page hears how many cells are built.
struct BuiltCellsKey {
    using Value = int;
    static Value defaultValue() { return 0; }
    template <class Next> static void reduce(Value& value, Next next) { value += next(); }
};

class ProbeNode;
/// A leaf 50 points tall that counts its own placements.
struct Probe : View<Probe> {
    int index = 0;
    std::shared_ptr<Seen> seen;
    using NodeType = ProbeNode;
};
class ProbeNode final : public PrimitiveNode<Probe> {
public:
    using PrimitiveNode::PrimitiveNode;
    void forEachChild(const std::function<void(Node&)>&) override {}

protected:
    void updated(bool) override {}
    Size computeSize(ProposedSize p) override { return {p.width.value_or(100), 50}; }
    void doPlace(const Rect&, const PlaceContext&) override {
        auto& seen = *value().seen;
        ++seen.placements[value().index];
        seen.global[value().index] = globalFrame();
    }
};

/// 400 cells in 4 adaptive columns of 147.5 points (620 wide), lines of 60 points (50 and 10
/// between them), a 500-point viewport: the grid builds the lines within 200 points of it.
/// Every fifth cell carries a geometry reader that notes its global top; every cell publishes a
/// preference value of its own (which does not depend on where the cell lies).
AnyView probeGrid(const std::shared_ptr<Seen>& seen) {
    return AnyView(ScrollView(LazyVGrid({GridItem{GridItemSize::adaptive(140), 10, {}}}, HorizontalAlignment::center, 10,
                                {ForEach(
                                    range(400), [](int i) { return i; },
                                    [seen](int i) {
                                        AnyView leaf = AnyView(Probe{{}, i, seen}).padding(0);
                                        if (i % 5 == 0) {
                                            leaf = leaf.background(AnyView(GeometryReader([seen, i](const GeometryProxy& g) {
                                                seen->readerTop[i] = g.frame(CoordinateSpace::global()).origin.y;
                                                return AnyView(Color::clear());
                                            })));
                                        }
                                        return leaf.preference<BuiltCellsKey>(1)
                                            .onAppear([seen, i] { seen->alive.insert(i); })
                                            .onDisappear([seen, i] { seen->alive.erase(i); });
                                    })})))
        .onPreferenceChange<BuiltCellsKey>([seen](const int& count) { seen->published = count; });
}

/// How many pixels of two pictures differ (every pixel of both when their sizes differ).
int differingPixels(const graphics::Image& a, const graphics::Image& b) {
    if (a.width() != b.width() || a.height() != b.height()) {
        return std::max(a.width() * a.height(), b.width() * b.height());
    }
    int differing = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            differing += a.pixel(x, y) == b.pixel(x, y) ? 0 : 1;
        }
    }
    return differing;
}

std::set<int> cellsOfLines(int firstLine, int lastLine) {
    std::set<int> cells;
    for (int i = firstLine * 4; i < (lastLine + 1) * 4; ++i) {
        cells.insert(i);
    }
    return cells;
}

TEST(ScrollPlacement, AScrollFramePlacesOnlyTheCellsComingIn) {
    auto seen = std::make_shared<Seen>();
    auto view = host(probeGrid(seen), {620, 500});
    view->graph().setInWindow(true);
    view->updateNow();
    core::MainExecutor::shared().runUntilIdle();
    auto& scroll = *firstNodeOf<ScrollNode>(*view->graph().root());
    ASSERT_EQ(seen->alive, cellsOfLines(0, 11));

    struct Step {
        double offset;
        int firstLine, lastLine; // the lines built at that offset
    };
    // 7 points builds nothing; 130 brings lines 12 and 13 in; 400 drops lines 0 to 2 and
    // brings 14 to 18 in; back to 250 brings lines 1 and 2 in again and drops 16 to 18; half a
    // point more moves every cell by a fraction and builds nothing.
    const Step steps[] = {{7, 0, 11}, {130, 0, 13}, {400, 3, 18}, {250, 1, 15}, {250.5, 1, 15}};
    std::set<int> built = cellsOfLines(0, 11);
    for (const auto& step : steps) {
        SCOPED_TRACE(step.offset);
        auto before = seen->placements;
        auto statisticsBefore = view->graph().statistics();
        scroll.setContentOffset({0, step.offset});
        view->updateNow();
        core::MainExecutor::shared().runUntilIdle();
        const auto now = cellsOfLines(step.firstLine, step.lastLine);
        EXPECT_EQ(seen->alive, now) << "lines " << *seen->alive.begin() / 4 << " to " << *seen->alive.rbegin() / 4;
        for (int i : now) {
            const int placedNow = seen->placements[i] - before[i];
            if (built.count(i)) {
                EXPECT_EQ(placedNow, 0) << "cell " << i << " stayed and was placed again";
            } else {
                EXPECT_EQ(placedNow, 1) << "cell " << i << " came in";
            }
        }
        // The cells that stayed were not placed, yet lie where the content moved them, and the
        // geometry readers among them (which read where they lie) saw the move.
        std::size_t cellsIn = 0;
        auto& grid = *firstNodeOf<LazyGridNode>(*view->graph().root());
        grid.forEachChild([&](Node& cell) {
            ++cellsIn;
            auto* probe = firstNodeOf<ProbeNode>(cell);
            ASSERT_NE(probe, nullptr);
            const Rect frame = probe->globalFrame();
            const int line = int(std::lround(frame.origin.y + step.offset)) / 60;
            EXPECT_DOUBLE_EQ(frame.origin.y, 60.0 * line - step.offset);
        });
        EXPECT_EQ(cellsIn, now.size());
        EXPECT_EQ(std::size_t(seen->published), now.size());
        for (int i : now) {
            if (i % 5 == 0) {
                EXPECT_DOUBLE_EQ(seen->readerTop[i], 60.0 * (i / 4) - step.offset) << "reader of " << i;
            }
        }
        // What was placed again is the path down to the grid and the geometry readers (each
        // with the content it builds), not the cells nor their preferences.
        const auto readers = std::size_t(std::count_if(now.begin(), now.end(), [](int i) { return i % 5 == 0; }));
        const auto again = view->graph().statistics().placementsAgain - statisticsBefore.placementsAgain;
        EXPECT_LE(again, 2 * readers + 6);
        built = now;
    }
}

/// A cell whose colour and height come from a shared table, read when its body runs; its state
/// makes it run again.
struct Tall {
    std::map<int, bool> tall;
    std::map<int, std::function<void()>> grow;
};
struct ChangingCell : View<ChangingCell> {
    int index = 0;
    std::shared_ptr<Tall> table;
    State<int> generation{0, "generation"};
    AnyView body() const {
        auto t = table;
        auto g = generation;
        const int i = index;
        // The table holds this closure, so the closure holds the table weakly.
        t->grow[i] = [weak = std::weak_ptr<Tall>(t), g, i] {
            if (auto shared = weak.lock())
                shared->tall[i] = true;
            g.set(*g + 1);
        };
        (void)*generation;
        const bool tall = t->tall[i];
        return Color::sRGB(double(i % 7) / 7, tall ? 0.9 : 0.2, double(i % 5) / 5)
            .frame(std::nullopt, tall ? 110 : 50);
    }
};

AnyView changingGrid(const std::shared_ptr<Tall>& table) {
    // No overlay scrollers: their length follows the grid's estimate of the lines it has not
    // measured, which depends on which lines were built before.
    return ScrollView(Axes::vertical, false, LazyVGrid({GridItem{GridItemSize::adaptive(140), 10, {}}}, HorizontalAlignment::center, 10,
                                {ForEach(
                                    range(400), [](int i) { return i; },
                                    [table](int i) { return ChangingCell{{}, i, table}; })}));
}

TEST(ScrollPlacement, ACellThatChangesWhileTheGridScrollsLiesWhereAFreshLayoutPutsIt) {
    // Cell 21 (line 5) grows by 60 points in the frame in which the grid scrolls on by 40: its
    // line and every line below it move down; the picture and the cells' frames are those of a
    // grid laid out afresh at the same offset with the cell tall from the start.
    auto table = std::make_shared<Tall>();
    auto scrolled = host(changingGrid(table), {620, 400});
    auto& scroll = *firstNodeOf<ScrollNode>(*scrolled->graph().root());
    scroll.setContentOffset({0, 130});
    scrolled->updateNow();
    table->grow.at(21)();
    scroll.setContentOffset({0, 170});
    scrolled->updateNow();
    ASSERT_EQ(scroll.contentOffset().y, 170);

    auto freshTable = std::make_shared<Tall>();
    freshTable->tall[21] = true;
    auto fresh = host(changingGrid(freshTable), {620, 400});
    auto& freshScroll = *firstNodeOf<ScrollNode>(*fresh->graph().root());
    freshScroll.setContentOffset({0, 170});
    fresh->updateNow();

    auto& document = *scrolled->subviews().at(0)->subviews().at(0);
    auto& freshDocument = *fresh->subviews().at(0)->subviews().at(0);
    EXPECT_EQ(document.frame().origin, freshDocument.frame().origin);
    // The cells both show, by their frames in the document (those only one of them keeps
    // built, at the lazy edges, aside).
    std::map<std::pair<double, double>, Rect> cells, freshCells;
    for (auto& cell : document.subviews()) {
        cells[{cell->frame().origin.x, cell->frame().origin.y}] = cell->frame();
    }
    for (auto& cell : freshDocument.subviews()) {
        freshCells[{cell->frame().origin.x, cell->frame().origin.y}] = cell->frame();
    }
    int compared = 0;
    for (auto& [origin, frame] : cells) {
        if (origin.second + 110 < 170 || origin.second > 570) {
            continue; // outside the viewport
        }
        ASSERT_TRUE(freshCells.count(origin)) << origin.first << ", " << origin.second;
        EXPECT_EQ(frame, freshCells[origin]);
        ++compared;
    }
    EXPECT_GE(compared, 28); // 7 lines of 4 show
    const Rect grown = cells.at({157.5, 300});
    EXPECT_EQ(grown.size.height, 110); // line 5 starts at 300 and is 110 tall
    EXPECT_TRUE(cells.count({0, 420})) << "line 6 follows the taller line";

    const auto picture = ui::Renderer::renderToImage(*scrolled, 1);
    const auto freshPicture = ui::Renderer::renderToImage(*fresh, 1);
    EXPECT_EQ(differingPixels(picture, freshPicture), 0);
}

/// 400 cells of 4 columns, each a colour of its own 50 points tall that comes and goes with a fade.
AnyView fadingGrid() {
    return ScrollView(Axes::vertical, false,
                      LazyVGrid({GridItem{GridItemSize::adaptive(140), 10, {}}}, HorizontalAlignment::center, 10,
                                {ForEach(
                                    range(400), [](int i) { return i; },
                                    [](int i) {
                                        return AnyView(Color::sRGB(double(i % 7) / 7, double(i % 3) / 3, double(i % 5) / 5))
                                            .frame(std::nullopt, 50)
                                            .transition(AnyTransition::opacity());
                                    })}));
}

TEST(ScrollPlacement, CellsUnderATransitionMoveWithTheScrollWithoutBeingPlacedAgain) {
    // A scroll frame moves the cells that stay: their transitions are not laid out again, yet
    // every cell lies and draws where a grid laid out afresh at that offset puts it.
    auto view = host(fadingGrid(), {620, 500});
    view->graph().setInWindow(true);
    view->updateNow();
    core::MainExecutor::shared().runUntilIdle();
    auto& scroll = *firstNodeOf<ScrollNode>(*view->graph().root());
    for (double offset : {7.0, 130.0, 400.0, 250.5}) {
        SCOPED_TRACE(offset);
        const auto before = view->graph().statistics();
        scroll.setContentOffset({0, offset});
        view->updateNow();
        core::MainExecutor::shared().runUntilIdle();
        const auto now = view->graph().statistics();
        // Laid out again: the path down to the grid (the scroll view, its document, the grid),
        // not the four dozen cells that only moved. The lines that come in are placed for the
        // first time.
        EXPECT_LE(now.placementsAgain - before.placementsAgain, 6u);
        auto& grid = *firstNodeOf<LazyGridNode>(*view->graph().root());
        grid.forEachChild([&](Node& cell) {
            auto* fade = firstNodeOf<TransitionNode>(cell);
            ASSERT_NE(fade, nullptr);
            const Rect frame = fade->globalFrame();
            const int line = int(std::lround(frame.origin.y + offset)) / 60;
            EXPECT_DOUBLE_EQ(frame.origin.y, 60.0 * line - offset);
        });

        auto fresh = host(fadingGrid(), {620, 500});
        firstNodeOf<ScrollNode>(*fresh->graph().root())->setContentOffset({0, offset});
        fresh->updateNow();
        const auto picture = ui::Renderer::renderToImage(*view, 1);
        const auto freshPicture = ui::Renderer::renderToImage(*fresh, 1);
        EXPECT_EQ(differingPixels(picture, freshPicture), 0);
    }
}

/// A page between a geometry reader and the scroll view: it counts its body's runs.
struct ReaderPage : View<ReaderPage> {
    std::shared_ptr<int> runs;
    double width = 0;
    AnyView content;
    AnyView body() const {
        ++*runs;
        return content;
    }
};

TEST(ScrollPlacement, AGeometryReaderAboveTheScrollViewBuildsItsContentOnlyForANewGeometry) {
    // The reader is placed again in every scroll frame (it lies on the path down to the scroll
    // view) but its geometry stays: the page below it is handed nothing new and does not run.
    auto seen = std::make_shared<Seen>();
    auto runs = std::make_shared<int>(0);
    auto grid = probeGrid(seen);
    auto view = host(AnyView(GeometryReader([runs, grid](const GeometryProxy& g) {
                         return AnyView(ReaderPage{{}, runs, g.size().width, grid});
                     })),
                     {620, 500});
    view->graph().setInWindow(true);
    view->updateNow();
    core::MainExecutor::shared().runUntilIdle();
    auto& reader = *firstNodeOf<GeometryReaderNode>(*view->graph().root());
    auto& scroll = *firstNodeOf<ScrollNode>(*view->graph().root());
    const auto builds = reader.contentBuilds();
    const int pageRuns = *runs;
    const auto bodies = view->graph().statistics().bodyEvaluations;
    for (double offset : {40.0, 80.0, 400.0, 120.0}) {
        SCOPED_TRACE(offset);
        const auto placedBefore = view->graph().statistics().placements;
        scroll.setContentOffset({0, offset});
        view->updateNow();
        core::MainExecutor::shared().runUntilIdle();
        ASSERT_GT(view->graph().statistics().placements, placedBefore) << "the frame lays out";
        EXPECT_EQ(reader.contentBuilds(), builds);
        EXPECT_EQ(*runs, pageRuns);
    }
    EXPECT_EQ(view->graph().statistics().bodyEvaluations, bodies);
    EXPECT_EQ(seen->alive, cellsOfLines(0, 13)); // while the cells came and went

    // A new size builds the content again, once, from the new geometry.
    view->setFrame(Rect(0, 0, 800, 500));
    view->updateNow();
    EXPECT_EQ(reader.contentBuilds(), builds + 1);
    EXPECT_EQ(*runs, pageRuns + 1);
}

TEST(ScrollPlacement, AReaderWhoseContentAskedOnlyItsSizeKeepsItWhenTheScrollMovesIt) {
    // Three readers in the scrolled content: one sizes its content to its width alone, one asks
    // where it lies on the screen, one keeps a copy of its proxy (which may ask at any time).
    // A scroll moves all three: only the first keeps the content it built.
    struct Builds {
        int sized = 0, placed = 0, kept = 0;
        double placedTop = -1;
        std::optional<GeometryProxy> copy;
    };
    auto builds = std::make_shared<Builds>();
    // Inside the first, a reader that asks where it lies: it is placed again at every move.
    auto inner = std::make_shared<double>(-1);
    auto sized = GeometryReader([builds, inner](const GeometryProxy& g) {
        ++builds->sized;
        return AnyView(VStack(HorizontalAlignment::leading, 0,
                              {AnyView(Color::clear()).frame(g.size().width, 10),
                               AnyView(GeometryReader([inner](const GeometryProxy& h) {
                                   *inner = h.frame(CoordinateSpace::global()).origin.y;
                                   return AnyView(Color::clear());
                               })).frame(100, 20)}));
    });
    auto placed = GeometryReader([builds](const GeometryProxy& g) {
        ++builds->placed;
        builds->placedTop = g.frame(CoordinateSpace::global()).origin.y;
        return AnyView(Color::clear());
    });
    auto kept = GeometryReader([builds](const GeometryProxy& g) {
        ++builds->kept;
        builds->copy = g;
        return AnyView(Color::clear());
    });
    auto content = AnyView(VStack(HorizontalAlignment::leading, 0,
                                  {AnyView(Color::clear()).frame(300, 100), AnyView(sized).frame(std::nullopt, 50),
                                   AnyView(placed).frame(300, 50), AnyView(kept).frame(300, 50),
                                   AnyView(Color::clear()).frame(300, 2000)}));
    auto view = host(AnyView(ScrollView(content)), {300, 400});
    view->graph().setInWindow(true);
    view->updateNow();
    core::MainExecutor::shared().runUntilIdle();
    auto& scroll = *firstNodeOf<ScrollNode>(*view->graph().root());
    const Builds first = {builds->sized, builds->placed, builds->kept, builds->placedTop, std::nullopt};
    EXPECT_EQ(first.placedTop, 150);
    EXPECT_EQ(*inner, 110);
    int moves = 0;
    for (double offset : {40.0, 120.0, 10.0}) {
        SCOPED_TRACE(offset);
        scroll.setContentOffset({0, offset});
        view->updateNow();
        core::MainExecutor::shared().runUntilIdle();
        ++moves;
        EXPECT_EQ(builds->sized, first.sized);
        EXPECT_EQ(builds->placed, first.placed + moves);
        EXPECT_EQ(builds->placedTop, 150 - offset);
        EXPECT_EQ(*inner, 110 - offset);
        EXPECT_EQ(builds->kept, first.kept + moves);
    }
    // A new width builds the sized one's content again.
    view->setFrame(Rect(0, 0, 320, 400));
    view->updateNow();
    EXPECT_EQ(builds->sized, first.sized + 1);
}

} // namespace
} // namespace platform::declarative::test
