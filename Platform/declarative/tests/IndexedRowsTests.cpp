// A lazy grid over a ForEach whose rows it asks for by index, against the same grid over the
// flattened ForEach: the same rows built, with the same identities and kept state, through
// inserts, removals, moves and a scroll; only the rows built get a view made.

#include "Platform/declarative/tests/TestSupport.hpp"

#include "Platform/core/Clock.hpp"
#include "Platform/core/MainExecutor.hpp"

#include <QCoreApplication>

#include <map>
#include <set>
#include <string>

namespace platform::declarative::test {
namespace {

struct Log {
    std::set<std::string> alive;
    std::map<std::string, int> shown;                         // the mark each cell showed last
    std::map<std::string, std::function<void(int)>> setMark; // writes a cell's state
    int made = 0;                                            // cells made by the ForEach's maker
    int bodies = 0;
    std::optional<ScrollViewProxy> proxy;
};

struct Cell : View<Cell> {
    std::string id;
    std::shared_ptr<Log> log;
    State<int> mark{0, "mark"};
    bool operator==(const Cell& other) const { return id == other.id && log == other.log; }
    AnyView body() const {
        auto l = log;
        auto m = mark;
        const std::string i = id;
        ++l->bodies;
        l->shown[i] = *mark;
        l->setMark[i] = [m](int v) { m.set(v); };
        return Color::black()
            .frame(std::nullopt, 50)
            .onAppear([l, i] { l->alive.insert(i); })
            .onDisappear([l, i] { l->alive.erase(i); });
    }
};

struct Entry {
    std::string id;
};

/// 4 columns of cells 50 high, lines 60 apart, under a 500-point viewport: the first 12 lines
/// (48 cells) are built.
struct Grid {
    explicit Grid(bool indexed) : byIndex(indexed) {}
    bool byIndex;
    std::shared_ptr<Log> log = std::make_shared<Log>();
    std::shared_ptr<HostingView> view;

    AnyView root(const std::vector<Entry>& entries) const {
        auto l = log;
        auto make = [l](const Entry& e) {
            ++l->made;
            return Cell{{}, e.id, l};
        };
        auto id = [](const Entry& e) -> const std::string& { return e.id; };
        ForEachView cells = byIndex ? ForEachByIndex(entries, id, make) : ForEach(entries, id, make);
        return AnyView(ScrollViewReader{{}, [l, cells](ScrollViewProxy proxy) {
                                            l->proxy = proxy;
                                            return AnyView(ScrollView(LazyVGrid(
                                                {GridItem{GridItemSize::adaptive(140), 10, {}}},
                                                HorizontalAlignment::center, 10, {AnyView(cells)})));
                                        }});
    }
    void show(const std::vector<Entry>& entries) {
        if (!view) {
            view = host(root(entries), {620, 500});
            view->graph().setInWindow(true);
        } else {
            view->setRootView(root(entries));
        }
        settle();
    }
    void settle() {
        view->updateNow();
        core::MainExecutor::shared().runUntilIdle();
        view->updateNow();
    }
    LazyGridNode& grid() { return *firstNodeOf<LazyGridNode>(*view->graph().root()); }
};

std::vector<Entry> entries(int from, int to) {
    std::vector<Entry> out;
    for (int i = from; i < to; ++i) {
        out.push_back({"item-" + std::to_string(i) + "-with-a-long-identifier"});
    }
    return out;
}

TEST(IndexedRows, ALazyGridBuildsTheRowsTheFlattenedForEachBuildsWithTheSameIdentities) {
    // A change of rows builds the lines that show in its frame and the margin's on the frames
    // after (a display frame on this clock each).
    core::ManualClock clock;
    core::ScopedDefaultClock scoped{clock};
    Grid flat(false), indexed(true);
    auto list = entries(0, 2000);
    struct Step {
        const char* name;
        std::function<void(std::vector<Entry>&)> change;
    };
    const std::vector<Step> steps = {
        {"first", [](std::vector<Entry>&) {}},
        {"the same list again", [](std::vector<Entry>&) {}},
        {"appended after the built rows", [](std::vector<Entry>& l) { l.push_back({"appended"}); }},
        {"inserted in front",
         [](std::vector<Entry>& l) { l.insert(l.begin(), {Entry{"new-0"}, Entry{"new-1"}, Entry{"new-2"}}); }},
        {"built rows removed",
         [](std::vector<Entry>& l) {
             l.erase(l.begin() + 5);
             l.erase(l.begin() + 9);
         }},
        {"a built row moved to the end and one to the front",
         [](std::vector<Entry>& l) {
             std::rotate(l.begin() + 4, l.begin() + 5, l.end());
             std::rotate(l.begin(), l.begin() + 20, l.begin() + 21);
         }},
        {"the built rows reversed", [](std::vector<Entry>& l) { std::reverse(l.begin(), l.begin() + 48); }},
        {"a search: every third row", [](std::vector<Entry>& l) {
             std::vector<Entry> kept;
             for (std::size_t i = 0; i < l.size(); i += 3) {
                 kept.push_back(l[i]);
             }
             l = kept;
         }},
        {"fewer rows than the screen", [](std::vector<Entry>& l) { l.resize(10); }},
        {"none", [](std::vector<Entry>& l) { l.clear(); }},
        {"all back", [](std::vector<Entry>& l) { l = entries(0, 2000); }},
    };
    int mark = 0;
    for (const auto& step : steps) {
        step.change(list);
        for (Grid* g : {&flat, &indexed}) {
            g->log->made = 0;
            g->show(list);
        }
        SCOPED_TRACE(step.name);
        EXPECT_EQ(indexed.log->alive, flat.log->alive) << "in the frame of the change";
        for (int frame = 0; frame < 10; ++frame) {
            clock.advance(std::chrono::milliseconds(17));
            for (Grid* g : {&flat, &indexed}) {
                g->settle();
            }
        }
        EXPECT_FALSE(indexed.grid().marginWaits());
        EXPECT_FALSE(flat.grid().marginWaits());
        EXPECT_TRUE(indexed.grid().cellsByIndex());
        EXPECT_FALSE(flat.grid().cellsByIndex());
        EXPECT_EQ(indexed.grid().cellCount(), list.size());
        EXPECT_EQ(indexed.log->alive, flat.log->alive);
        EXPECT_EQ(indexed.grid().builtCount(), flat.grid().builtCount());
        EXPECT_EQ(indexed.log->alive.size(), std::min<std::size_t>(48, list.size()));
        // Kept cells kept their state: both show the marks written before the change.
        for (const auto& id : flat.log->alive) {
            EXPECT_EQ(indexed.log->shown[id], flat.log->shown[id]) << id;
        }
        // Only the rows built (and those compared with built ones) are made by index.
        EXPECT_LE(indexed.log->made, 2 * 48) << "made " << indexed.log->made;
        // A new mark in every built cell, read back after the next change.
        ++mark;
        for (Grid* g : {&flat, &indexed}) {
            for (const auto& id : g->log->alive) {
                g->log->setMark[id](mark);
            }
            g->settle();
        }
    }
    // The cells a change dropped wait for the paint to be freed, as cells scrolled away do, in
    // both grids alike.
    EXPECT_GT(indexed.view->graph().nodesAwaitingRelease(), 0u);
    EXPECT_EQ(indexed.view->graph().nodesAwaitingRelease(), flat.view->graph().nodesAwaitingRelease());
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(indexed.view->graph().nodesAwaitingRelease(), 0u);
    EXPECT_EQ(flat.view->graph().nodesAwaitingRelease(), 0u);
    EXPECT_EQ(indexed.view->graph().statistics().nodesMade, flat.view->graph().statistics().nodesMade);
    EXPECT_EQ(indexed.view->graph().statistics().nodesDropped, flat.view->graph().statistics().nodesDropped);
}

TEST(IndexedRows, ScrollingToAnIdFindsItsRowAndBuildsItsLine) {
    Grid indexed(true);
    auto list = entries(0, 2000);
    indexed.show(list);
    indexed.log->proxy->scrollTo(IdentityValue(list[1203].id), UnitPoint::top());
    indexed.settle();
    EXPECT_TRUE(indexed.log->alive.count(list[1203].id));
    EXPECT_TRUE(indexed.log->alive.count(list[1200].id)); // the same line
    EXPECT_FALSE(indexed.log->alive.count(list[0].id));
    // An id of another type names no row.
    EXPECT_EQ(indexed.grid().rowWithId(IdentityValue(1203)), -1);
    EXPECT_EQ(indexed.grid().rowWithId(IdentityValue(list[7].id)), 7);
}

TEST(IndexedRows, AnEagerContainerShowsEveryRowUnderItsId) {
    // In a stack the rows are flattened as a ForEach's: the same identities, so state follows a
    // row that moves.
    auto log = std::make_shared<Log>();
    auto make = [log](const Entry& e) { return Cell{{}, e.id, log}; };
    auto id = [](const Entry& e) -> const std::string& { return e.id; };
    std::vector<Entry> list = {{"a"}, {"b"}, {"c"}};
    auto view = host(AnyView(VStack(HorizontalAlignment::center, 0, {AnyView(ForEachByIndex(list, id, make))})),
                     {200, 400});
    view->graph().setInWindow(true);
    view->updateNow();
    core::MainExecutor::shared().runUntilIdle();
    EXPECT_EQ(log->alive, (std::set<std::string>{"a", "b", "c"}));
    log->setMark["b"](7);
    view->updateNow();
    std::reverse(list.begin(), list.end());
    view->setRootView(AnyView(VStack(HorizontalAlignment::center, 0, {AnyView(ForEachByIndex(list, id, make))})));
    view->updateNow();
    core::MainExecutor::shared().runUntilIdle();
    EXPECT_EQ(log->shown["b"], 7);
    EXPECT_EQ(frames(*view).size(), 3u);
}

} // namespace
} // namespace platform::declarative::test
