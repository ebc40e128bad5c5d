// What a lazy grid lets go as it scrolls: the cells that leave disappear at once (their
// handlers run, their tasks stop, their drawn views leave the window), and their nodes, views
// and state are freed after the window's paint, in bounded batches, off the frame.

#include "Platform/declarative/tests/TestSupport.hpp"

#include "Platform/core/Clock.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/declarative/Navigation.hpp"
#include "Platform/reactive/Published.hpp"

#include <QCoreApplication>

#include <algorithm>
#include <map>
#include <set>

namespace platform::declarative::test {
namespace {

/// What the cells saw: the cells appeared and not gone, the models freed, the bodies run.
struct Seen {
    std::set<int> alive;
    std::set<int> freed;
    std::map<int, int> bodies;
};

/// A cell's own model (a state object): it notes when it is freed.
struct CellModel : reactive::ObservableObject {
    reactive::Published<int> value{*this, 0};
    int index = 0;
    std::shared_ptr<Seen> seen;
    ~CellModel() { seen->freed.insert(index); }
};

/// The cells keep their models where the test reaches them, to change one after its cell left.
using Models = std::map<int, std::weak_ptr<CellModel>>;

struct ModelCell : View<ModelCell> {
    int index = 0;
    std::shared_ptr<Seen> seen;
    std::shared_ptr<Models> models;
    double height = 50;
    StateObject<CellModel> model{[] { return std::make_shared<CellModel>(); }};
    AnyView body() const {
        ++seen->bodies[index];
        model->index = index;
        model->seen = seen;
        (*models)[index] = model.object();
        return Color::sRGB(double(index % 7) / 7, 0.4, 0.6).frame(std::nullopt, height + model->value.get());
    }
};

/// 400 cells in 4 columns (620 wide), lines of 60 points, a 500-point viewport: the lines
/// within 200 points of it are built.
AnyView grid(const std::shared_ptr<Seen>& seen, const std::shared_ptr<Models>& models) {
    std::vector<int> indices(400);
    for (int i = 0; i < 400; ++i) {
        indices[std::size_t(i)] = i;
    }
    return AnyView(ScrollView(LazyVGrid({GridItem{GridItemSize::adaptive(140), 10, {}}}, HorizontalAlignment::center, 10,
                                        {ForEach(
                                            indices, [](int i) { return i; },
                                            [seen, models](int i) {
                                                return AnyView(ModelCell{{}, i, seen, models})
                                                    .onAppear([seen, i] { seen->alive.insert(i); })
                                                    .onDisappear([seen, i] { seen->alive.erase(i); });
                                            })})));
}

ScrollNode* scrollIn(Node& node) {
    if (auto* s = dynamic_cast<ScrollNode*>(&node)) {
        return s;
    }
    ScrollNode* found = nullptr;
    node.forEachChild([&](Node& child) {
        if (!found) {
            found = scrollIn(child);
        }
    });
    return found;
}

std::set<int> cellsOfLines(int firstLine, int lastLine) {
    std::set<int> cells;
    for (int i = firstLine * 4; i < (lastLine + 1) * 4; ++i) {
        cells.insert(i);
    }
    return cells;
}

struct LazyRelease : ::testing::Test {
    std::shared_ptr<Seen> seen = std::make_shared<Seen>();
    std::shared_ptr<Models> models = std::make_shared<Models>();
    std::shared_ptr<HostingView> view;
    void SetUp() override {
        view = host(grid(seen, models), {620, 500});
        view->graph().setInWindow(true);
        view->updateNow();
        core::MainExecutor::shared().runUntilIdle();
        QCoreApplication::sendPostedEvents();
    }
    void scrollTo(double offset) {
        scrollIn(*view->graph().root())->setContentOffset({0, offset});
        view->updateNow();
        core::MainExecutor::shared().runUntilIdle();
    }
    std::size_t drawnCells() const {
        std::size_t n = 0;
        std::function<void(const ui::View&)> count = [&](const ui::View& v) {
            if (v.subviews().empty()) {
                ++n;
            }
            for (auto& child : v.subviews()) {
                count(*child);
            }
        };
        count(*view);
        return n;
    }
};

TEST_F(LazyRelease, ALeavingCellGoesAtOnceAndIsFreedAfterThePaint) {
    ASSERT_EQ(seen->alive, cellsOfLines(0, 11));
    const std::size_t drawnBefore = drawnCells();
    const auto before = view->graph().statistics();

    scrollTo(400); // lines 0 to 2 leave, 12 to 18 come in
    const auto& now = view->graph().statistics();
    ASSERT_EQ(seen->alive, cellsOfLines(3, 18));
    // Gone from the window and the graph at once: their drawn views left, their handlers ran...
    EXPECT_EQ(drawnCells(), drawnBefore + 4 * (7 - 3));
    const auto dropped = now.nodesDropped - before.nodesDropped;
    ASSERT_GT(dropped, 0u);
    // ...but nothing was freed in the frame: that waits for the paint.
    EXPECT_TRUE(seen->freed.empty());
    EXPECT_EQ(view->graph().nodesAwaitingRelease(), dropped);
    EXPECT_EQ(now.nodesFreedLater, before.nodesFreedLater);

    // Meanwhile a model of a cell that left changes: its body does not run again, and the graph
    // has nothing to do.
    auto left = (*models)[0].lock();
    ASSERT_NE(left, nullptr);
    const int bodiesOfCell0 = seen->bodies[0];
    left->value = 30;
    core::MainExecutor::shared().runUntilIdle();
    EXPECT_FALSE(view->graph().needsUpdate());
    view->updateNow();
    EXPECT_EQ(seen->bodies[0], bodiesOfCell0);
    left.reset();

    // The paint's turn of the event loop frees them, all in one pass (a few lines are far within
    // the batch).
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(seen->freed, cellsOfLines(0, 2));
    EXPECT_EQ(view->graph().nodesAwaitingRelease(), 0u);
    EXPECT_EQ(view->graph().statistics().nodesFreedLater - before.nodesFreedLater, dropped);
    EXPECT_EQ(view->graph().statistics().releasePasses - before.releasePasses, 1u);

    // Scrolled back, the cells are built anew with fresh models.
    scrollTo(0);
    EXPECT_EQ(seen->alive, cellsOfLines(0, 11));
    EXPECT_EQ(seen->bodies[0], bodiesOfCell0 + 1);
    QCoreApplication::sendPostedEvents();
}

TEST_F(LazyRelease, ReleasingFreesWholeCellsOldestFirstWithinItsBudget) {
    scrollTo(400);  // lines 0 to 2 leave
    scrollTo(1400); // lines 3 to 18 leave
    const std::size_t waiting = view->graph().nodesAwaitingRelease();
    const std::size_t perCell = waiting / (4 * 19);
    ASSERT_EQ(perCell * 4 * 19, waiting) << "every cell is made of the same nodes";

    // A budget of a cell and a half frees two whole cells, the first two that left.
    EXPECT_TRUE(view->graph().releaseDroppedNodes(perCell + perCell / 2));
    EXPECT_EQ(seen->freed, (std::set<int>{0, 1}));
    EXPECT_EQ(view->graph().nodesAwaitingRelease(), waiting - 2 * perCell);
    // The rest as the paint's passes come.
    QCoreApplication::sendPostedEvents();
    for (int pass = 0; pass < 8 && view->graph().nodesAwaitingRelease() > 0; ++pass) {
        QCoreApplication::sendPostedEvents();
    }
    EXPECT_EQ(view->graph().nodesAwaitingRelease(), 0u);
    EXPECT_EQ(seen->freed, cellsOfLines(0, 18));
}

TEST_F(LazyRelease, WithoutAPaintTheyStayBoundedAndTheGraphsEndFreesThem) {
    // No event loop runs: scrolling through the grid and back ten times (or more, until twice
    // the bound went) drops each cell's nodes many times over, yet no more than the bound (and
    // what one frame drops) waits.
    std::uint64_t dropped = view->graph().statistics().nodesDropped;
    for (int round = 0; round < 10 || (round < 100 && view->graph().statistics().nodesDropped - dropped <=
                                                             2 * ViewGraph::maxNodesAwaitingRelease);
         ++round) {
        for (double offset = 0; offset <= 6000; offset += 300) {
            scrollTo(round % 2 ? 6000 - offset : offset);
            EXPECT_LE(view->graph().nodesAwaitingRelease(),
                      ViewGraph::maxNodesAwaitingRelease + ViewGraph::releaseBatchNodes);
        }
    }
    dropped = view->graph().statistics().nodesDropped - dropped;
    ASSERT_GT(dropped, 2 * ViewGraph::maxNodesAwaitingRelease);
    ASSERT_GT(seen->freed.size(), 0u);
    ASSERT_GT(view->graph().nodesAwaitingRelease(), 0u);
    view.reset();
    EXPECT_EQ(seen->freed.size(), 400u);
}

TEST_F(LazyRelease, CellsThatLeaveWithANewListAreFreedAfterThePaintToo) {
    // A new list (a search narrowing the grid) where none of the built cells is left: they
    // disappear in the update that rematched the built cells, and are freed after the paint.
    const std::set<int> built = seen->alive;
    std::vector<int> later(200);
    for (int i = 0; i < 200; ++i) {
        later[std::size_t(i)] = 200 + i;
    }
    const auto before = view->graph().statistics();
    auto cell = [seen = seen, models = models](int i) {
        return AnyView(ModelCell{{}, i, seen, models})
            .onAppear([seen, i] { seen->alive.insert(i); })
            .onDisappear([seen, i] { seen->alive.erase(i); });
    };
    // Its lines built with the change: the freeing follows the next paint (held while a change's
    // lines come a frame at a time, the last tests').
    LazyGridView narrowed = LazyVGrid({GridItem{GridItemSize::adaptive(140), 10, {}}}, HorizontalAlignment::center, 10,
                                      {ForEach(later, [](int i) { return i; }, cell)});
    narrowed.visibleCellsPerTurn = 0;
    view->setRootView(AnyView(ScrollView(AnyView(std::move(narrowed)))));
    view->updateNow();
    core::MainExecutor::shared().runUntilIdle();
    const auto& now = view->graph().statistics();
    for (int i : built) {
        EXPECT_FALSE(seen->alive.contains(i)) << i;
    }
    ASSERT_TRUE(seen->alive.contains(200));
    EXPECT_TRUE(seen->freed.empty()) << "freed inside the update";
    EXPECT_EQ(now.nodesFreedLater, before.nodesFreedLater);
    EXPECT_GT(view->graph().nodesAwaitingRelease(), 0u);

    QCoreApplication::sendPostedEvents();
    for (int pass = 0; pass < 8 && view->graph().nodesAwaitingRelease() > 0; ++pass) {
        QCoreApplication::sendPostedEvents();
    }
    EXPECT_EQ(view->graph().nodesAwaitingRelease(), 0u);
    EXPECT_EQ(seen->freed, built);
}

// A cell that leaves is unmounted whole before any of its drawn views leaves the window: a
// classic view's dismantling code still finds every view of its cell where it was, the one
// dismantled before it too. Then the outermost drawn views leave (a group with views inside it,
// and a band beside the group, below the same stack), and the disappear handlers run after the
// update, in the cells' order. The preference observers of the cells built still see their
// values change, in the order they were made, and those of the cells that left see nothing.
struct DropLog {
    const ui::View* root = nullptr;
    std::map<int, std::vector<std::weak_ptr<ui::View>>> views; // each cell's classic views
    std::vector<int> made;                                      // the cells in the order they were made
    std::vector<std::string> events;
    bool drawn(const std::weak_ptr<ui::View>& weak) const {
        auto view = weak.lock();
        for (const ui::View* v = view.get(); v; v = v->superview()) {
            if (v == root) {
                return true;
            }
        }
        return false;
    }
    bool cellDrawn(int index) const {
        auto it = views.find(index);
        return it != views.end() && std::all_of(it->second.begin(), it->second.end(),
                                                [&](const auto& view) { return drawn(view); });
    }
};

class ClassicProbe final : public ui::View {
public:
    graphics::Size intrinsicContentSize() const override { return {30, 20}; }
};

struct DismantledProbe : ViewRepresentable<DismantledProbe> {
    int index = 0;
    char part = 'a';
    std::shared_ptr<DropLog> log;
    struct Coordinator {
        int index;
        char part;
        std::shared_ptr<DropLog> log;
    };
    Coordinator makeCoordinator() const { return {index, part, log}; }
    std::shared_ptr<ClassicProbe> makeView(RepresentableContext<Coordinator>&) const {
        auto view = std::make_shared<ClassicProbe>();
        log->views[index].push_back(view);
        if (part == 'a') {
            log->made.push_back(index);
        }
        return view;
    }
    void updateView(ClassicProbe&, RepresentableContext<Coordinator>&) const {}
    static void dismantleView(ClassicProbe&, Coordinator& c) {
        c.log->events.push_back("dismantle " + std::to_string(c.index) + c.part +
                                (c.log->cellDrawn(c.index) ? "" : " after its cell's views left"));
    }
};

/// A cell's own value, published to an observer on the cell: the library's key for a stack's step
/// back, used for its depth alone (a key of the test's own would take a writer slot of its own,
/// and the slots other tests of this program expect would move).
using ProbeValueKey = NavigationBackPreferenceKey;

AnyView probeCell(const std::shared_ptr<DropLog>& log, int i, int generation) {
    return AnyView(ZStack({AnyView(HStack(VerticalAlignment::center, 4,
                                          {AnyView(DismantledProbe{{}, i, 'a', log}),
                                           AnyView(DismantledProbe{{}, i, 'b', log})}))
                               .opacity(0.9),
                           Color::sRGB(0.2, 0.4, double(i % 5) / 5).frame(std::nullopt, 10)}))
        .preference<ProbeValueKey>(NavigationBackAction{std::size_t(generation * 10000 + i), {}})
        .onPreferenceChange<ProbeValueKey>([log, i](const NavigationBackAction& value) {
            log->events.push_back("value " + std::to_string(i) + " " + std::to_string(value.depth));
        })
        .frame(std::nullopt, 50)
        .onDisappear([log, i] { log->events.push_back("disappear " + std::to_string(i)); });
}

AnyView probeGrid(const std::shared_ptr<DropLog>& log, int first, int generation = 0) {
    std::vector<int> indices(400);
    for (int i = 0; i < 400; ++i) {
        indices[std::size_t(i)] = first + i;
    }
    // A new list's lines are built with it (the freeing, held while a change's lines come a frame
    // at a time, follows the next paint): see the last tests for the lines built over frames.
    LazyGridView grid = LazyVGrid({GridItem{GridItemSize::adaptive(140), 10, {}}}, HorizontalAlignment::center, 10,
                                  {ForEach(indices, [](int i) { return i; },
                                           [log, generation](int i) { return probeCell(log, i, generation); })});
    grid.visibleCellsPerTurn = 0;
    return AnyView(ScrollView(AnyView(std::move(grid))));
}

std::size_t leafViews(const ui::View& view) {
    std::size_t n = view.subviews().empty() ? 1 : 0;
    for (const auto& child : view.subviews()) {
        n += leafViews(*child);
    }
    return n;
}

TEST(LazyReleaseOfCellsWithClassicViews, ACellIsUnmountedWholeBeforeItsViewsLeaveAndItsHandlersRunInOrder) {
    struct Case {
        const char* name;
        double offsetBefore; // a scroll made (and its cells freed) before the drop looked at
        bool newList;        // a new list with none of the built cells (the grid's rematch), else a scroll
        double offset;
        std::set<int> leaving;
    };
    const std::vector<Case> cases = {
        {"scrolled three lines down", 0, false, 400, cellsOfLines(0, 2)},
        {"scrolled back up", 400, false, 0, cellsOfLines(12, 18)},
        {"a new list", 0, true, 0, cellsOfLines(0, 11)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto log = std::make_shared<DropLog>();
        auto view = host(probeGrid(log, 0), {620, 500});
        log->root = view.get();
        view->graph().setInWindow(true);
        view->updateNow();
        core::MainExecutor::shared().runUntilIdle();
        auto freeWhatWaits = [&] {
            for (int pass = 0; pass < 8 && view->graph().nodesAwaitingRelease() > 0; ++pass) {
                QCoreApplication::sendPostedEvents();
            }
            ASSERT_EQ(view->graph().nodesAwaitingRelease(), 0u);
        };
        freeWhatWaits();
        if (c.offsetBefore > 0) {
            scrollIn(*view->graph().root())->setContentOffset({0, c.offsetBefore});
            view->updateNow();
            core::MainExecutor::shared().runUntilIdle();
            freeWhatWaits();
            std::erase_if(log->views, [&](const auto& cell) { return !log->cellDrawn(cell.first); });
        }
        log->events.clear(); // the first values published, the cells that left before
        auto drawnCells = [&] {
            std::set<int> drawn;
            for (const auto& [i, views] : log->views) {
                if (log->cellDrawn(i)) {
                    drawn.insert(i);
                }
            }
            return drawn;
        };
        const std::set<int> before = drawnCells();
        for (int i : c.leaving) {
            ASSERT_TRUE(before.contains(i)) << i;
        }
        // Each cell draws three leaves: its two classic views inside the group, and the band.
        const std::size_t otherLeaves = leafViews(*view) - 3 * before.size();

        if (c.newList) {
            view->setRootView(probeGrid(log, 1000));
        } else {
            scrollIn(*view->graph().root())->setContentOffset({0, c.offset});
        }
        view->updateNow();
        core::MainExecutor::shared().runUntilIdle();

        std::erase_if(log->events, [](const std::string& e) { return e.starts_with("value "); }); // new cells'
        std::vector<std::string> expected;
        for (int i : c.leaving) {
            expected.push_back("dismantle " + std::to_string(i) + "a");
            expected.push_back("dismantle " + std::to_string(i) + "b");
        }
        for (int i : c.leaving) {
            expected.push_back("disappear " + std::to_string(i));
        }
        EXPECT_EQ(log->events, expected);
        const std::set<int> now = drawnCells();
        for (int i : before) {
            EXPECT_EQ(now.contains(i), !c.leaving.contains(i)) << i;
        }
        // Every leaf of the cells that left went with them, the bands beside the groups too: what
        // is drawn is the cells built now, three leaves each.
        EXPECT_EQ(leafViews(*view), otherLeaves + 3 * now.size());
        EXPECT_GT(view->graph().nodesAwaitingRelease(), 0u);
        freeWhatWaits();
        EXPECT_EQ(log->events, expected) << "freeing them ran nothing more";

        // The observers of the cells built now still see their values change, in the order they
        // were made (the cells' order here), and no observer of a cell that left is called.
        log->events.clear();
        view->setRootView(probeGrid(log, c.newList ? 1000 : 0, 1));
        view->updateNow();
        core::MainExecutor::shared().runUntilIdle();
        expected.clear();
        const std::set<int> shown = drawnCells();
        std::map<std::size_t, int> byMaking; // a cell that came back was made again, later
        for (std::size_t k = 0; k < log->made.size(); ++k) {
            std::erase_if(byMaking, [&](const auto& entry) { return entry.second == log->made[k]; });
            byMaking[k] = log->made[k];
        }
        for (const auto& [k, i] : byMaking) {
            if (shown.contains(i)) {
                expected.push_back("value " + std::to_string(i) + " " + std::to_string(10000 + i));
            }
        }
        EXPECT_GE(expected.size(), 12u); // a batch of lines at least
        EXPECT_EQ(log->events, expected);
    }
}

} // namespace

namespace {

constexpr int kStripsPerChunk = 300; // 1,200 points a chunk, 1,500 nodes

/// 12 chunks under each other in a lazy stack, each one row holding a column of strips: what
/// leaves as the page scrolls is a chunk at a time, a subtree larger than a release pass.
AnyView chunks(const std::shared_ptr<Seen>& seen, const std::shared_ptr<Models>& models) {
    std::vector<int> rows(12);
    for (int i = 0; i < 12; ++i) {
        rows[std::size_t(i)] = i;
    }
    return AnyView(ScrollView(LazyVStack(
        HorizontalAlignment::center, 0,
        {ForEach(
            rows, [](int row) { return row; },
            [seen, models](int row) {
                std::vector<int> strips(kStripsPerChunk);
                for (int i = 0; i < kStripsPerChunk; ++i) {
                    strips[std::size_t(i)] = row * kStripsPerChunk + i;
                }
                return AnyView(VStack(HorizontalAlignment::center, 0,
                                      {ForEach(
                                          strips, [](int i) { return i; },
                                          [seen, models](int i) {
                                              return AnyView(ModelCell{{}, i, seen, models, 4}) // a thin strip
                                                  .onDisappear([seen, i] { seen->alive.erase(i); })
                                                  .onAppear([seen, i] { seen->alive.insert(i); });
                                          })}));
            })})));
}

std::set<int> stripsOfChunk(int chunk) {
    std::set<int> strips;
    for (int i = chunk * kStripsPerChunk; i < (chunk + 1) * kStripsPerChunk; ++i) {
        strips.insert(i);
    }
    return strips;
}

} // namespace

TEST(LazyReleaseOfLargeSubtrees, ADroppedChunkIsGoneAtOnceAndFreedAPartAPassOverSeveralPaints) {
    auto seen = std::make_shared<Seen>();
    auto models = std::make_shared<Models>();
    auto view = host(chunks(seen, models), {300, 500});
    view->graph().setInWindow(true);
    view->updateNow();
    core::MainExecutor::shared().runUntilIdle();
    QCoreApplication::sendPostedEvents();
    const auto chunk0 = stripsOfChunk(0);
    ASSERT_TRUE(std::includes(seen->alive.begin(), seen->alive.end(), chunk0.begin(), chunk0.end()))
        << seen->alive.size() << " strips alive";
    // The window's leaves: a strip for each strip built, and the scroll view's own.
    const auto drawnStrips = [&] {
        std::size_t n = 0;
        std::function<void(const ui::View&)> count = [&](const ui::View& v) {
            n += v.subviews().empty() ? 1 : 0;
            for (auto& child : v.subviews()) {
                count(*child);
            }
        };
        count(*view);
        return n;
    };
    const std::size_t notStrips = drawnStrips() - seen->alive.size();
    const auto before = view->graph().statistics();

    // Scrolled far enough for the first chunk (and only it) to leave.
    scrollIn(*view->graph().root())->setContentOffset({0, 2000});
    view->updateNow();
    core::MainExecutor::shared().runUntilIdle();
    const auto dropped = view->graph().statistics().nodesDropped - before.nodesDropped;
    ASSERT_GT(dropped, 2 * ViewGraph::releaseBatchNodes) << "one chunk outweighs two passes";
    for (int strip : stripsOfChunk(0)) {
        ASSERT_FALSE(seen->alive.contains(strip)) << strip << " disappeared at once";
    }
    EXPECT_TRUE(seen->freed.empty());
    EXPECT_EQ(view->graph().nodesAwaitingRelease(), dropped);
    EXPECT_EQ(drawnStrips(), seen->alive.size() + notStrips); // nothing of the chunk is drawn

    // A strip's model changing while its chunk waits reaches nothing, in any pass.
    const auto touchWaiting = [&] {
        for (int strip : stripsOfChunk(0)) {
            if (auto model = (*models)[strip].lock()) {
                const int bodies = seen->bodies[strip];
                model->value = 10;
                core::MainExecutor::shared().runUntilIdle();
                EXPECT_FALSE(view->graph().needsUpdate()) << strip;
                view->updateNow();
                EXPECT_EQ(seen->bodies[strip], bodies) << strip;
                return true;
            }
        }
        return false;
    };
    ASSERT_TRUE(touchWaiting());

    // Each paint's pass frees at most about two batches; the chunk goes over several, its
    // strips' models with their nodes, none left behind.
    int passes = 0;
    std::size_t waiting = view->graph().nodesAwaitingRelease();
    while (waiting > 0 && passes < 16) {
        QCoreApplication::sendPostedEvents();
        ++passes;
        const std::size_t now = view->graph().nodesAwaitingRelease();
        EXPECT_LT(now, waiting) << "pass " << passes << " freed nothing";
        EXPECT_LT(waiting - now, 2 * ViewGraph::releaseBatchNodes) << "pass " << passes;
        waiting = now;
        if (waiting > 0) {
            EXPECT_LT(seen->freed.size(), std::size_t(kStripsPerChunk));
            touchWaiting();
            EXPECT_EQ(drawnStrips(), seen->alive.size() + notStrips);
        }
    }
    EXPECT_GE(passes, 2);
    EXPECT_EQ(view->graph().nodesAwaitingRelease(), 0u);
    EXPECT_EQ(view->graph().statistics().nodesFreedLater - before.nodesFreedLater, dropped);
    EXPECT_EQ(seen->freed, stripsOfChunk(0));
    for (int strip : stripsOfChunk(0)) {
        EXPECT_TRUE((*models)[strip].expired()) << strip;
    }

    // Scrolled back, the chunk is built anew and drawn.
    scrollIn(*view->graph().root())->setContentOffset({0, 0});
    view->updateNow();
    core::MainExecutor::shared().runUntilIdle();
    EXPECT_TRUE(seen->alive.contains(0));
    QCoreApplication::sendPostedEvents();
}

namespace {

using namespace std::chrono_literals;

/// A row whose width is its animatable data; it counts the bodies it ran, by row.
struct SwellingRow : View<SwellingRow> {
    double animatableData = 0;
    int index = 0;
    std::shared_ptr<std::map<int, int>> bodies;
    AnyView body() const {
        ++(*bodies)[index];
        return box(animatableData, 50);
    }
    bool operator==(const SwellingRow& other) const {
        return animatableData == other.animatableData && index == other.index;
    }
};

/// 40 rows of 50 points in a lazy stack; `wide` widens them all (animated when toggled so).
struct SwellingRows : View<SwellingRows> {
    std::shared_ptr<std::function<void(bool)>> set;
    std::shared_ptr<std::map<int, int>> bodies;
    State<bool> wide{false, "wide"};
    AnyView body() const {
        auto w = wide;
        *set = [w](bool v) { w.set(v); };
        std::vector<int> rows(40);
        for (int i = 0; i < 40; ++i) {
            rows[std::size_t(i)] = i;
        }
        const double width = *wide ? 250 : 20;
        return AnyView(ScrollView(LazyVStack(HorizontalAlignment::leading, 0,
                                             {ForEach(
                                                 rows, [](int i) { return i; },
                                                 [width, bodies = bodies](int i) {
                                                     return AnyView(SwellingRow{{}, width, i, bodies});
                                                 })})));
    }
};

} // namespace

TEST(LazyReleaseOfAnimatingNodes, ARowThatLeavesMidAnimationEndsItsAnimationAndIsNeverEvaluatedAgain) {
    core::ManualClock clock;
    core::ScopedDefaultClock scoped{clock};
    auto set = std::make_shared<std::function<void(bool)>>();
    auto bodies = std::make_shared<std::map<int, int>>();
    auto view = host(SwellingRows{{}, set, bodies}, {300, 500});
    view->graph().setInWindow(true);
    view->updateNow();
    ASSERT_TRUE(bodies->contains(0));
    // A step lets go of animations left by views of an earlier test that are gone: counted now,
    // they would leave the count while this test runs.
    stepAnimations();
    const std::size_t animationsBefore = runningAnimationCount();

    // Every built row widens over a second.
    withAnimation(Animation::linear(1), [&] { (*set)(true); });
    view->updateNow();
    clock.advance(200ms);
    stepAnimations();
    view->updateNow();
    std::set<int> animated;
    for (auto& [row, count] : *bodies) {
        animated.insert(row);
    }
    ASSERT_GE(runningAnimationCount() - animationsBefore, animated.size());

    // Scrolled far down at once: every row that animated leaves and waits to be freed.
    scrollIn(*view->graph().root())->setContentOffset({0, 1400});
    view->updateNow();
    core::MainExecutor::shared().runUntilIdle();
    ASSERT_GT(view->graph().nodesAwaitingRelease(), 0u);
    ASSERT_LT(*animated.rbegin(), 24) << "no row built before is built still";
    const auto bodiesWhenLeft = *bodies;
    // Their animations ended as they left; the rows built now came at their full width.
    EXPECT_EQ(runningAnimationCount(), animationsBefore);

    // The next steps of the clock reach none of them: the graph has nothing to evaluate, and
    // no row that left runs its body again.
    for (int step = 0; step < 3; ++step) {
        clock.advance(200ms);
        stepAnimations();
        EXPECT_FALSE(view->graph().needsUpdate()) << "step " << step;
        view->updateNow();
        for (int row : animated) {
            EXPECT_EQ((*bodies)[row], bodiesWhenLeft.at(row)) << "row " << row << " at step " << step;
        }
    }
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(view->graph().nodesAwaitingRelease(), 0u);
}

} // namespace platform::declarative::test

namespace platform::declarative::test {
namespace {

/// A card of a search's results: a cell over a column of 24 strips (about 30 nodes).
AnyView searchCard(int id, const std::shared_ptr<Seen>& seen, const std::shared_ptr<Models>& models) {
    std::vector<int> strips(24);
    for (int i = 0; i < 24; ++i) {
        strips[std::size_t(i)] = i;
    }
    return AnyView(VStack(HorizontalAlignment::center, 0,
                          {AnyView(ModelCell{{}, id, seen, models, 8}),
                           ForEach(
                               strips, [](int i) { return i; },
                               [id](int i) { return AnyView(Color::sRGB(double((id + i) % 5) / 5, 0.3, 0.5).frame(120, 2)); })}))
        .onAppear([seen, id] { seen->alive.insert(id); })
        .onDisappear([seen, id] { seen->alive.erase(id); });
}

/// 4,000 cards in a lazy grid of 4 columns, lines of 70 points: a jump of 3,000 points leaves
/// behind every card built for a 1,400-point viewport.
AnyView longGrid(const std::shared_ptr<Seen>& seen, const std::shared_ptr<Models>& models) {
    std::vector<int> ids(4000);
    for (int i = 0; i < 4000; ++i) {
        ids[std::size_t(i)] = i;
    }
    return AnyView(ScrollView(LazyVGrid({GridItem{GridItemSize::adaptive(140), 10, {}}}, HorizontalAlignment::center, 10,
                                        {ForEach(
                                            ids, [](int id) { return id; },
                                            [seen, models](int id) { return searchCard(id, seen, models); })})));
}

/// The cards `from` to `from + count - 1` of a search's results in a lazy grid of 4 columns (its
/// lines that show built over display frames after a change of cards, as the grid does by
/// default), under a 1,400-point viewport.
AnyView searchResults(int from, int count, const std::shared_ptr<Seen>& seen, const std::shared_ptr<Models>& models) {
    std::vector<int> ids(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        ids[std::size_t(i)] = from + i;
    }
    return AnyView(ScrollView(LazyVGrid({GridItem{GridItemSize::adaptive(140), 10, {}}}, HorizontalAlignment::center, 10,
                                        {ForEach(
                                            ids, [](int id) { return id; },
                                            [seen, models](int id) { return searchCard(id, seen, models); })})));
}

/// A search's results (`searchResults` from 0) in a window, on a manual clock, their first lines
/// built and drawn.
struct ShownSearch {
    core::ManualClock clock;
    core::ScopedDefaultClock scoped{clock};
    std::shared_ptr<Seen> seen = std::make_shared<Seen>();
    std::shared_ptr<Models> models = std::make_shared<Models>();
    std::shared_ptr<HostingView> view = host(searchResults(0, 4000, seen, models), {620, 1400});

    ShownSearch() {
        view->graph().setInWindow(true);
        view->updateNow();
        core::MainExecutor::shared().runUntilIdle();
        QCoreApplication::sendPostedEvents();
    }
};

/// The turns of a pause after the frames, until nothing waits to be freed: each frees less than
/// two batches. Returns the turns it took.
int freeInPauses(HostingView& view) {
    int passes = 0;
    for (; passes < 64 && view.graph().nodesAwaitingRelease() > 0; ++passes) {
        const auto freedBefore = view.graph().statistics().nodesFreedLater;
        QCoreApplication::sendPostedEvents();
        EXPECT_LT(view.graph().statistics().nodesFreedLater - freedBefore, 2 * ViewGraph::releaseBatchNodes)
            << "pass " << passes;
    }
    EXPECT_EQ(view.graph().nodesAwaitingRelease(), 0u);
    return passes;
}

} // namespace

TEST(LazyReleaseOfReplacedScreens, FramesBackToBackFreeNothingInTheirUpdateAndWhatWaitsStaysBounded) {
    // Each frame leaves a screenful of cards behind, more than a pass's batch, and one paint
    // follows each frame: the cards of the frame before disappear in the frame's update, and
    // their freeing waits for the paint however many frames came before.
    auto seen = std::make_shared<Seen>();
    auto models = std::make_shared<Models>();
    auto view = host(longGrid(seen, models), {620, 1400});
    view->graph().setInWindow(true);
    view->updateNow();
    core::MainExecutor::shared().runUntilIdle();
    QCoreApplication::sendPostedEvents();
    ASSERT_GT(seen->alive.size(), 60u);

    std::uint64_t droppedAll = 0;
    std::set<int> droppedCards;
    for (int frame = 1; frame <= 16; ++frame) {
        const auto before = view->graph().statistics();
        const std::set<int> previous = seen->alive;
        scrollIn(*view->graph().root())->setContentOffset({0, frame * 3000.0});
        view->updateNow();
        core::MainExecutor::shared().runUntilIdle();
        const auto& after = view->graph().statistics();
        const auto dropped = after.nodesDropped - before.nodesDropped;
        droppedAll += dropped;
        droppedCards.insert(previous.begin(), previous.end());
        ASSERT_GT(dropped, 2 * ViewGraph::releaseBatchNodes) << "frame " << frame;
        EXPECT_EQ(after.nodesFreedLater, before.nodesFreedLater) << "frame " << frame << " freed in its update";
        // None of the last frame's cards is alive: they disappeared in the update.
        for (int id : previous) {
            ASSERT_FALSE(seen->alive.contains(id)) << id << " in frame " << frame;
        }
        QCoreApplication::sendPostedEvents(); // the paint, and the pass after it
        // What waits is the backlog and this frame's drop: the frames before are freed beyond it.
        EXPECT_LE(view->graph().nodesAwaitingRelease(), ViewGraph::releaseBacklogNodes + dropped)
            << "frame " << frame;
    }
    ASSERT_GT(droppedAll, 8192u) << "more dropped than a bound of 8192 nodes";

    for (int pass = 0; pass < 64 && view->graph().nodesAwaitingRelease() > 0; ++pass) {
        QCoreApplication::sendPostedEvents();
    }
    EXPECT_EQ(view->graph().nodesAwaitingRelease(), 0u);
    for (int id : droppedCards) {
        EXPECT_TRUE(seen->freed.contains(id)) << id;
        EXPECT_TRUE((*models)[id].expired()) << id;
    }
}

TEST(LazyReleaseOfReplacedScreens, OnceTheFramesPauseADropGoesABatchATurnAndItsCardsShownAgainMeanwhileAreNew) {
    auto seen = std::make_shared<Seen>();
    auto models = std::make_shared<Models>();
    auto view = host(longGrid(seen, models), {620, 4000}); // a screenful of more than the backlog
    view->graph().setInWindow(true);
    view->updateNow();
    core::MainExecutor::shared().runUntilIdle();
    QCoreApplication::sendPostedEvents();
    const std::set<int> first = seen->alive;
    ASSERT_GT(first.size(), 60u);
    std::map<int, std::weak_ptr<CellModel>> firstModels;
    for (int id : first) {
        firstModels[id] = (*models)[id];
        ASSERT_FALSE(firstModels[id].expired()) << id;
    }

    // A frame that replaces the screenful: its cards disappear in the update, and the paint's
    // pass frees a batch of them (whole cards, the oldest first), not the frame's whole drop.
    const auto before = view->graph().statistics();
    scrollIn(*view->graph().root())->setContentOffset({0, 20000});
    view->updateNow();
    core::MainExecutor::shared().runUntilIdle();
    const std::size_t dropped = view->graph().statistics().nodesDropped - before.nodesDropped;
    ASSERT_GT(dropped, ViewGraph::releaseBacklogNodes + 4 * ViewGraph::releaseBatchNodes);
    QCoreApplication::sendPostedEvents();
    const auto freedFirst = view->graph().statistics().nodesFreedLater - before.nodesFreedLater;
    EXPECT_GE(freedFirst, ViewGraph::releaseBatchNodes);
    EXPECT_LT(freedFirst, 2 * ViewGraph::releaseBatchNodes);
    EXPECT_EQ(view->graph().nodesAwaitingRelease(), dropped - freedFirst);
    std::set<int> stillWaiting;
    for (int id : first) {
        if (!firstModels[id].expired()) {
            stillWaiting.insert(id);
        }
    }
    ASSERT_GT(stillWaiting.size(), first.size() / 2);
    ASSERT_LT(stillWaiting.size(), first.size());
    EXPECT_EQ(*stillWaiting.begin(), *std::next(first.begin(), std::ptrdiff_t(first.size() - stillWaiting.size())))
        << "the oldest go first";

    // While they wait, nothing reaches them: a write to a waiting card's model runs no body and
    // leaves the graph nothing to do.
    const int waitingId = *stillWaiting.rbegin();
    const int bodiesBefore = seen->bodies[waitingId];
    firstModels[waitingId].lock()->value = 20;
    core::MainExecutor::shared().runUntilIdle();
    EXPECT_FALSE(view->graph().needsUpdate());
    EXPECT_EQ(seen->bodies[waitingId], bodiesBefore);

    // The next frame shows the first screenful again while most of its old cards still wait:
    // each is built anew, with a model of its own, and appears once.
    scrollIn(*view->graph().root())->setContentOffset({0, 0});
    view->updateNow();
    core::MainExecutor::shared().runUntilIdle();
    EXPECT_EQ(seen->alive, first);
    std::map<int, std::shared_ptr<CellModel>> shownAgain;
    for (int id : first) {
        shownAgain[id] = (*models)[id].lock();
        ASSERT_NE(shownAgain[id], nullptr) << id;
        EXPECT_NE(shownAgain[id], firstModels[id].lock()) << id << " took the waiting card's model";
        EXPECT_EQ(shownAgain[id]->value.get(), 0) << id;
    }
    EXPECT_EQ(seen->bodies[waitingId], bodiesBefore + 1);

    // That frame came before the pause had freed the first one's cards: the pass after its paint
    // frees those beyond the backlog, and what waits is the backlog and this frame's drop.
    const std::size_t droppedAgain = view->graph().statistics().nodesDropped - before.nodesDropped - dropped;
    QCoreApplication::sendPostedEvents();
    EXPECT_LE(view->graph().nodesAwaitingRelease(), ViewGraph::releaseBacklogNodes + droppedAgain);
    EXPECT_GT(view->graph().nodesAwaitingRelease(), droppedAgain);

    // Then the frames pause: each turn frees about a batch, until nothing waits. The old cards
    // go; the ones shown again, and their models, stay.
    EXPECT_GT(freeInPauses(*view), 4);
    for (int id : first) {
        EXPECT_TRUE(firstModels[id].expired()) << id;
        EXPECT_EQ(shownAgain[id].use_count() > 1, true) << id << " lost its card";
    }
    EXPECT_EQ(seen->alive, first);
    // The cards shown again are live: a write to one's model runs its body.
    const int bodiesShown = seen->bodies[waitingId];
    shownAgain[waitingId]->value = 10;
    core::MainExecutor::shared().runUntilIdle();
    view->updateNow();
    EXPECT_EQ(seen->bodies[waitingId], bodiesShown + 1);
}

TEST(LazyReleaseOfReplacedScreens, ACardsChangeIsFreedOnceTheLinesThatShowAreBuiltOrTheViewGoes) {
    // A search key replaces the cards: the old ones disappear in the key's update, and the new
    // lines that show come over the next display frames. The pass after each of those frames'
    // paints frees nothing; the pass after the paint of the frame that builds the last line
    // frees a batch, and the rest go a batch a turn. A view closed meanwhile frees them all.
    for (const bool closed : {false, true}) {
        SCOPED_TRACE(closed ? "the view closed while the lines wait" : "the lines built");
        ShownSearch shown;
        auto& clock = shown.clock;
        auto& seen = shown.seen;
        auto& models = shown.models;
        auto& view = shown.view;
        const std::set<int> first = seen->alive;
        ASSERT_GT(first.size(), 60u);

        const auto before = view->graph().statistics();
        view->setRootView(searchResults(10000, 4000, seen, models));
        view->updateNow();
        core::MainExecutor::shared().runUntilIdle();
        const std::size_t dropped = view->graph().statistics().nodesDropped - before.nodesDropped;
        ASSERT_GT(dropped, 2 * ViewGraph::releaseBatchNodes);
        ASSERT_EQ(view->graph().lazyLinesWaitingToShow(), 1u);
        for (int id : first) {
            ASSERT_FALSE(seen->alive.contains(id)) << id << " disappears with the key";
        }
        QCoreApplication::sendPostedEvents(); // the key's paint and the pass after it
        EXPECT_EQ(view->graph().statistics().nodesFreedLater, before.nodesFreedLater);
        EXPECT_EQ(view->graph().nodesAwaitingRelease(), dropped);

        if (closed) {
            view.reset();
            for (int id : first) {
                EXPECT_TRUE(seen->freed.contains(id)) << id;
                EXPECT_TRUE((*models)[id].expired()) << id;
            }
            continue;
        }

        int turns = 0;
        while (view->graph().lazyLinesWaitingToShow() > 0 && turns < 40) {
            clock.advance(17ms);
            core::MainExecutor::shared().runUntilIdle();
            view->updateNow();
            core::MainExecutor::shared().runUntilIdle();
            ++turns;
            if (view->graph().lazyLinesWaitingToShow() > 0) {
                QCoreApplication::sendPostedEvents();
                EXPECT_EQ(view->graph().statistics().nodesFreedLater, before.nodesFreedLater) << "turn " << turns;
            }
        }
        ASSERT_EQ(view->graph().lazyLinesWaitingToShow(), 0u);
        EXPECT_GE(turns, 2);
        EXPECT_TRUE(std::none_of(first.begin(), first.end(), [&](int id) { return seen->freed.contains(id); }));

        // The last line's frame: its paint, then a batch.
        QCoreApplication::sendPostedEvents();
        const auto freedFirst = view->graph().statistics().nodesFreedLater - before.nodesFreedLater;
        EXPECT_GE(freedFirst, ViewGraph::releaseBatchNodes);
        EXPECT_LT(freedFirst, 2 * ViewGraph::releaseBatchNodes);
        freeInPauses(*view);
        for (int id : first) {
            EXPECT_TRUE(seen->freed.contains(id)) << id;
            EXPECT_TRUE((*models)[id].expired()) << id;
        }
    }
}

TEST(LazyReleaseOfReplacedScreens, ChangesEveryFrameWhileLinesWaitFreeNothingInTheirUpdateAndStayBounded) {
    // Keys held down: every frame replaces the cards before the lines that show are all built.
    // The freeing waits after the first frames, then goes after the paints as for frames that
    // follow one another, and never inside an update, whose drops would free at once once more
    // than the bound waited.
    ShownSearch shown;
    auto& clock = shown.clock;
    auto& seen = shown.seen;
    auto& models = shown.models;
    auto& view = shown.view;

    std::uint64_t droppedAll = 0;
    std::size_t mostWaiting = 0;
    for (int frame = 1; frame <= 24; ++frame) {
        clock.advance(17ms);
        const auto before = view->graph().statistics();
        view->setRootView(searchResults(frame * 10000, 4000, seen, models));
        view->updateNow();
        core::MainExecutor::shared().runUntilIdle();
        const auto& after = view->graph().statistics();
        droppedAll += after.nodesDropped - before.nodesDropped;
        EXPECT_EQ(after.nodesFreedLater, before.nodesFreedLater) << "frame " << frame << " freed in its update";
        ASSERT_EQ(view->graph().lazyLinesWaitingToShow(), 1u) << "frame " << frame;
        QCoreApplication::sendPostedEvents();
        mostWaiting = std::max(mostWaiting, view->graph().nodesAwaitingRelease());
    }
    ASSERT_GT(droppedAll, ViewGraph::maxNodesAwaitingRelease) << "more dropped than the bound";
    EXPECT_LT(mostWaiting, ViewGraph::maxNodesAwaitingRelease);
    EXPECT_GT(view->graph().statistics().nodesFreedLater, 0u) << "freed while the keys go on";

    for (int pass = 0; pass < 200 && view->graph().nodesAwaitingRelease() > 0; ++pass) {
        clock.advance(17ms);
        core::MainExecutor::shared().runUntilIdle();
        view->updateNow();
        QCoreApplication::sendPostedEvents();
    }
    EXPECT_EQ(view->graph().nodesAwaitingRelease(), 0u);
}

} // namespace platform::declarative::test
