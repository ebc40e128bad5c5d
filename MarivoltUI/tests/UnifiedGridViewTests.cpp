// The unified grid page: its column rule and the de-duplicated column-count callback, the sort
// menu and display order, and its life on the manual clock in a real offscreen window (the one
// automatic reload, the refresh race with its generations, scrolling to an identifier), the
// empty state's texts and its picture.

#include "MarivoltUI/Grids/UnifiedGridView.hpp"
#include "MarivoltUI/tests/NavigationScrollViewFixture.hpp"
#include "MarivoltUI/tests/Pictures.hpp"

#include "Platform/core/TaskCore.hpp"
#include "Platform/ui/Accessibility.hpp"
#include "Platform/ui/Event.hpp"

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

using namespace marivolt;
using namespace marivolt::test;
using namespace std::chrono_literals;
namespace declarative = platform::declarative;
namespace core = platform::core;
using declarative::AnyView;
using declarative::Color;

// Outside the anonymous namespace: the grid's coroutine frames hold closures over it.
namespace unified_grid_tests {
struct Paper {
    std::string id;
    std::string title;
    int created = 0;
    int hue = 0;
};

// A typed cell: its paper and whether it is marked; counts how often it is made and evaluated.
struct MarkedCell : declarative::View<MarkedCell> {
    Paper paper;
    bool marked = false;
    std::shared_ptr<int> bodies;
    bool operator==(const MarkedCell& other) const {
        return paper.id == other.paper.id && paper.title == other.paper.title && marked == other.marked;
    }
    declarative::AnyView body() const {
        ++*bodies;
        return declarative::accessibilityIdentifier(
            declarative::AnyView(marked ? declarative::Color::red() : declarative::Color::gray())
                .frame(std::nullopt, 80),
            paper.id + (marked ? "-marked" : ""));
    }
};
} // namespace unified_grid_tests
using unified_grid_tests::MarkedCell;
using unified_grid_tests::Paper;

namespace {
using Grid = UnifiedGridView<Paper>;
using Sort = SortOption<Paper>;

const Sort byTitle{"Title", [](const Paper& a, const Paper& b) { return a.title < b.title; }};
const Sort byDate{"Date Created", [](const Paper& a, const Paper& b) { return a.created > b.created; }};
const Sort byColour{"Colour", [](const Paper& a, const Paper& b) { return a.hue < b.hue; }};

std::vector<Paper> papers(int count) {
    std::vector<Paper> all;
    for (int i = 0; i < count; ++i)
        all.push_back({"paper-" + std::to_string(i), "Paper " + std::string(1, char('A' + (i * 7) % 26)), i,
                       (i * 37) % 360});
    return all;
}

// What a test controls and sees of one page.
struct Page {
    std::vector<Paper> items = papers(40);
    Sort selected = byTitle;
    std::optional<std::string> target;
    bool isLoading = false;
    bool withReload = true;
    std::chrono::milliseconds reloadTime = 1000ms;
    int reloads = 0;
    std::vector<int> columnCounts;
    // With a count the page is handed its scroll requests; `targetWrites` counts the page's writes
    // of the target.
    std::optional<std::uint64_t> requests;
    int targetWrites = 0;

    AnyView view(const std::shared_ptr<Page>& self) const {
        std::function<core::Task<void>()> reload;
        if (withReload) {
            reload = [self]() -> core::Task<void> {
                ++self->reloads;
                co_await core::sleepFor(std::chrono::duration_cast<core::Clock::Duration>(
                    self->reloadTime)); // a cancelled reload ends here at once
            };
        }
        auto sort = declarative::Binding<Sort>::make([self] { return self->selected; },
                                                     [self](const Sort& s) { self->selected = s; });
        auto scroll = declarative::Binding<std::optional<std::string>>::make(
            [self] { return self->target; },
            [self](const std::optional<std::string>& t) {
                ++self->targetWrites;
                self->target = t;
            });
        Grid grid(
            items, "Catalog", {byTitle, byDate, byColour}, sort,
            [](const Paper& paper) {
                return declarative::accessibilityIdentifier(AnyView(Color::gray()).frame(std::nullopt, 80),
                                                            paper.id);
            },
            [](const Paper&) {}, reload, isLoading, "photo.stack", std::nullopt, std::nullopt, std::nullopt,
            {}, [self](int count) { self->columnCounts.push_back(count); }, scroll, 24);
        if (requests)
            grid.scrollRequests = [self] { return *self->requests; };
        return grid;
    }
};

void collectLabels(const platform::ui::View& view, std::vector<std::string>& out) {
    if (const auto* element = platform::ui::accessibilityElement(view); element && !element->label.empty())
        out.push_back(element->label);
    for (const auto* child : platform::ui::accessibleChildren(view))
        collectLabels(*child, out);
}

bool showsText(const platform::ui::View& root, const std::string& text) {
    std::vector<std::string> labels;
    collectLabels(root, labels);
    return std::find(labels.begin(), labels.end(), text) != labels.end();
}

const platform::ui::View* findIdentified(const platform::ui::View& view, const std::string& identifier) {
    if (const auto* element = platform::ui::accessibilityElement(view);
        element && element->identifier == identifier)
        return &view;
    for (const auto& child : view.subviews()) {
        if (const auto* found = findIdentified(*child, identifier))
            return found;
    }
    return nullptr;
}

// The vertical centre in the window of the view with the identifier, -1 when none is built.
double centreInWindow(const platform::ui::View& root, const std::string& identifier) {
    const auto* view = findIdentified(root, identifier);
    if (!view)
        return -1.0;
    const auto rect = view->convertRectToWindow(view->bounds());
    return rect.origin.y + rect.size.height / 2;
}

} // namespace

TEST(UnifiedGridViewRules, ColumnsFollowTheAdaptiveRule) {
    const std::vector<std::pair<double, int>> cases{{0, 1},
                                                    {140, 1},
                                                    {289, 1},
                                                    {290, 2},
                                                    {600, 4},
                                                    {-50, 1},
                                                    {std::numeric_limits<double>::quiet_NaN(), 1},
                                                    {std::numeric_limits<double>::infinity(), 1}};
    for (auto [width, columns] : cases)
        EXPECT_EQ(UnifiedGridViewRules::columnCount(width), columns) << "width " << width;
}

TEST(UnifiedGridView, TheColumnCountIsHandedOutOncePerChangeAfterTheMeasuringUpdate) {
    auto page = std::make_shared<Page>();
    // The grid is the window's width less 20 points on each side.
    ShownWindow shown(page->view(page), {330, 400});
    EXPECT_EQ(page->columnCounts, (std::vector<int>{2}));
    auto measure = [&](double windowWidth) {
        shown.hosting->setFrame({0, 0, windowWidth, 400});
        shown.hosting->updateNow(); // measured; the count waits for a later turn
    };
    measure(340); // still 2
    shown.update();
    EXPECT_EQ(page->columnCounts, (std::vector<int>{2})) << "resizing within one count calls nothing";
    measure(500); // 3
    measure(650); // 4
    measure(700); // 4 again, queued before the queue runs
    EXPECT_EQ(page->columnCounts, (std::vector<int>{2})) << "never inside the update that measured";
    shown.update();
    EXPECT_EQ(page->columnCounts, (std::vector<int>{2, 3, 4}));
}

TEST(UnifiedGridView, TheMenuChecksTheSelectedTitleAndOrdersByItsComparator) {
    auto selected = std::make_shared<Sort>(byTitle);
    auto binding = declarative::Binding<Sort>::make([selected] { return *selected; },
                                                    [selected](const Sort& s) { *selected = s; });
    auto checks = [&](const std::vector<Sort>& options) {
        std::vector<bool> checked;
        for (const auto& entry : Grid::sortMenuItems(options, binding))
            checked.push_back(entry.checked && entry.checked());
        return checked;
    };
    auto entries = Grid::sortMenuItems({byTitle, byDate, byColour}, binding);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[1].title, "Date Created");
    EXPECT_EQ(checks({byTitle, byDate, byColour}), (std::vector<bool>{true, false, false}));
    entries[2].action();
    EXPECT_EQ(selected->title, "Colour") << "choosing an entry writes the selection";
    EXPECT_EQ(checks({byTitle, byDate, byColour}), (std::vector<bool>{false, false, true}));
    const Sort otherColour{"Colour", byTitle.comparator};
    EXPECT_EQ(otherColour, byColour) << "options with one title are equal";
    EXPECT_EQ(checks({byColour, otherColour}), (std::vector<bool>{true, true}));
    EXPECT_TRUE(Grid::sortMenuItems({}, binding).empty());

    // The order shown: the selected option's comparator, even for a title no entry has.
    const std::vector<Paper> items{{"a", "Cedar", 1, 200}, {"b", "Aspen", 3, 10}, {"c", "Birch", 2, 90}};
    struct Case {
        Sort sort;
        std::vector<std::string> order;
    };
    const std::vector<Case> cases{
        {byTitle, {"b", "c", "a"}},
        {byDate, {"b", "c", "a"}},
        {byColour, {"b", "c", "a"}},
        {Sort{"Unknown", [](const Paper& x, const Paper& y) { return x.id > y.id; }}, {"c", "b", "a"}}};
    for (const auto& c : cases) {
        *selected = c.sort;
        Grid grid(items, "Catalog", {byTitle, byDate, byColour}, binding, {}, {}, {}, false, "photo.stack");
        std::vector<std::string> order;
        for (const auto& item : grid.sortedItems())
            order.push_back(item.id);
        EXPECT_EQ(order, c.order) << c.sort.title;
    }
    *selected = Sort{"Unknown", byTitle.comparator};
    EXPECT_EQ(checks({byTitle, byDate, byColour}), (std::vector<bool>{false, false, false}));
}

TEST(UnifiedGridView, TheEmptyStateWaitsForTheFirstReloadAndOnlyOneRunsAutomatically) {
    auto page = std::make_shared<Page>();
    page->items.clear();
    ShownWindow shown(page->view(page), {600, 500});
    EXPECT_EQ(page->reloads, 1) << "the first appearance reloads";
    EXPECT_FALSE(showsText(*shown.hosting, "No Items")) << "hidden while the reload runs";
    EXPECT_FALSE(page->columnCounts.empty()) << "the empty grid area still measures";
    shown.advance(1100ms);
    EXPECT_TRUE(showsText(*shown.hosting, "No Items"));
    EXPECT_TRUE(showsText(*shown.hosting, "No items to display."));
    // Leaving the window and coming back keeps the page's state: no second automatic reload.
    shown.hosting->removeFromSuperview();
    shown.update();
    shown.window->setContentView(shown.hosting);
    shown.update();
    EXPECT_EQ(page->reloads, 1);

    // A loading caller holds the empty state back too.
    auto loading = std::make_shared<Page>();
    loading->items.clear();
    loading->isLoading = true;
    ShownWindow second(loading->view(loading), {600, 500});
    second.advance(1100ms);
    EXPECT_FALSE(showsText(*second.hosting, "No Items"));
    // A page without a reload shows its empty state at once.
    auto without = std::make_shared<Page>();
    without->items.clear();
    without->withReload = false;
    ShownWindow third(without->view(without), {600, 500});
    EXPECT_TRUE(showsText(*third.hosting, "No Items"));
}

TEST(UnifiedGridView, ARefreshDuringTheFirstReloadKeepsTheEmptyStateHiddenUntilTheNewerEnds) {
    auto page = std::make_shared<Page>();
    page->items.clear();
    ShownWindow shown(page->view(page), {600, 500});
    ASSERT_EQ(page->reloads, 1);
    shown.advance(300ms);
    EXPECT_TRUE(shown.key(platform::ui::KeyCode::tab)) << "focus into the page";
    EXPECT_TRUE(shown.key(platform::ui::KeyCode::r, false, platform::ui::ModifierFlags::command));
    EXPECT_EQ(page->reloads, 2) << "the refresh command reloads";
    // The first reload was asked to stop and returned at once; the newer one still runs.
    for (int i = 0; i < 50; ++i) {
        shown.advance(16ms);
        ASSERT_FALSE(showsText(*shown.hosting, "No Items"))
            << "the empty state showed during a reload, frame " << i;
    }
    shown.advance(1000ms);
    EXPECT_TRUE(showsText(*shown.hosting, "No Items"));
}

TEST(UnifiedGridView, AScrollTargetCentresItsCellAndIsResetAndAnUnknownOneIsResetToo) {
    auto page = std::make_shared<Page>();
    page->items = papers(200);
    ShownWindow shown(page->view(page), {600, 500});
    shown.advance(1100ms);
    auto scrollTo = [&](std::string id) {
        page->target = std::move(id);
        shown.hosting->setRootView(page->view(page));
        shown.update();
        EXPECT_FALSE(page->target.has_value()) << "reset at once";
        // The owner's state changed: it evaluates the grid again, which sees no target.
        shown.hosting->setRootView(page->view(page));
        shown.advance(1500ms); // the default animation
    };
    // Titles repeat every 26 items, so the title order is far from the identifiers' order.
    scrollTo("paper-150");
    const auto* cell = findIdentified(*shown.hosting, "paper-150");
    ASSERT_NE(cell, nullptr) << "the cell is built";
    const auto frame = cell->convertRectToWindow(cell->bounds());
    EXPECT_NEAR(frame.origin.y + frame.size.height / 2, 250, 1) << "centred in the window's 500 points";
    auto centreOf = [&](const std::string& id) { return centreInWindow(*shown.hosting, id); };
    // Away to another cell and back: the same identifier scrolls again once it was reset.
    scrollTo("paper-12");
    EXPECT_NEAR(centreOf("paper-12"), 250, 1);
    scrollTo("paper-150");
    EXPECT_NEAR(centreOf("paper-150"), 250, 1);
    scrollTo("paper-3"); // far down: its title sorts among the last
    EXPECT_NEAR(centreOf("paper-3"), 250, 1);
    scrollTo("paper-150");
    scrollTo("no-such-paper");
    EXPECT_NEAR(centreOf("paper-150"), 250, 1) << "nothing scrolled";
}

// With the caller counting its requests, each new one scrolls (the same identifier again too,
// after the user scrolled away), the target is never written back, and an evaluation of the page
// without a new request leaves the scroll where the user put it.
TEST(UnifiedGridView, CountedScrollRequestsScrollEachTimeAndLeaveTheTargetAlone) {
    auto page = std::make_shared<Page>();
    page->items = papers(200);
    page->requests = 0;
    ShownWindow shown(page->view(page), {600, 500});
    shown.advance(1100ms);
    auto evaluate = [&] {
        shown.hosting->setRootView(page->view(page));
        shown.advance(1500ms); // the default animation
    };
    auto request = [&](std::string id) {
        page->target = std::move(id);
        ++*page->requests;
        evaluate();
    };
    auto centreOf = [&](const std::string& id) { return centreInWindow(*shown.hosting, id); };
    request("paper-150");
    EXPECT_NEAR(centreOf("paper-150"), 250, 1) << "centred in the window's 500 points";
    EXPECT_EQ(page->target, std::optional<std::string>("paper-150")) << "the target stays set";
    // Scrolled away by hand, then evaluated with no new request: nothing scrolls back.
    shown.scrollBy(150, 300, 250);
    shown.advance(500ms);
    const double moved = centreOf("paper-150");
    EXPECT_GT(moved, 0) << "still in view";
    EXPECT_LT(moved, 200) << "the wheel moved the cell up";
    evaluate();
    EXPECT_NEAR(centreOf("paper-150"), moved, 0.5) << "an evaluation without a request leaves the scroll";
    // The same identifier asked for again scrolls again.
    request("paper-150");
    EXPECT_NEAR(centreOf("paper-150"), 250, 1);
    request("paper-3"); // far down: its title sorts among the last
    EXPECT_NEAR(centreOf("paper-3"), 250, 1);
    request("no-such-paper");
    EXPECT_NEAR(centreOf("paper-3"), 250, 1) << "nothing scrolled";
    EXPECT_EQ(page->targetWrites, 0) << "the page never wrote the target";
}

TEST(UnifiedGridView, TheEmptyStateLooksAsDesigned) {
    auto page = std::make_shared<Page>();
    page->items.clear();
    page->withReload = false;
    // Shown in a window: the empty state waits for the page's first appearance.
    ShownWindow shown(page->view(page).background(AnyView(Color::white())), {360, 300});
    expectMatchesGolden(platform::ui::Renderer::renderToImage(*shown.hosting, kScale), "unified-grid-empty");
}

TEST(UnifiedGridView, TheWheelScrollsThePageAndTheWindowTakesItsTitle) {
    auto page = std::make_shared<Page>();
    page->items = papers(60);
    ShownWindow shown(page->view(page), {600, 500});
    shown.advance(1100ms);
    const auto* cell = findIdentified(*shown.hosting, "paper-0");
    ASSERT_NE(cell, nullptr);
    const double before = cell->convertRectToWindow(cell->bounds()).origin.y;
    EXPECT_EQ(shown.window->title(), "");
    shown.scrollBy(120, 300, 300);
    shown.advance(300ms);
    cell = findIdentified(*shown.hosting, "paper-0");
    ASSERT_NE(cell, nullptr);
    EXPECT_NEAR(cell->convertRectToWindow(cell->bounds()).origin.y, before - 120, 0.5);
    EXPECT_EQ(shown.window->title(), "Catalog");
}

TEST(UnifiedGridView, TheSortMenuSitsAtTheTrailingEdgeOfTheWindowsTitleArea) {
    auto page = std::make_shared<Page>();
    ShownWindow shown(page->view(page), {600, 500}, {},
                      platform::ui::StyleMask::titled | platform::ui::StyleMask::fullSizeContentView);
    auto* bar = shown.window->titlebarView();
    ASSERT_NE(bar, nullptr);
    ASSERT_EQ(bar->subviews().size(), 1u) << "one row of toolbar items";
    const auto item = bar->subviews().front()->frame();
    EXPECT_GT(item.size.width, 0);
    EXPECT_NEAR(item.origin.x + item.size.width, bar->bounds().size.width - 12, 0.5);
    EXPECT_NE(shown.window->toolbar(), nullptr) << "the unified bar's height for toolbar items";
    // Another page without a toolbar takes the items away again.
    shown.hosting->setRootView(AnyView(Color::white()));
    shown.update();
    EXPECT_TRUE(bar->subviews().empty());
}

TEST(UnifiedGridView, TheLastLinesStayReachableWhileScrollingEvaluatesThePageAgain) {
    // Each scroll's start and end evaluates the card container around the grid again; the grid
    // keeps the lengths of the lines it measured, so its whole height stays scrollable.
    auto page = std::make_shared<Page>();
    page->items = papers(200);
    page->selected = Sort{"Identifier", [](const Paper& a, const Paper& b) {
                              return std::stoi(a.id.substr(6)) < std::stoi(b.id.substr(6));
                          }};
    ShownWindow shown(page->view(page), {600, 500});
    shown.advance(1100ms);
    for (int i = 0; i < 20; ++i) {
        shown.scrollBy(2000, 300, 300);
        shown.advance(200ms); // the wheel's scrolling ends between the turns
    }
    const auto* last = findIdentified(*shown.hosting, "paper-199");
    ASSERT_NE(last, nullptr) << "the last cell is reached";
    const auto frame = last->convertRectToWindow(last->bounds());
    EXPECT_LE(frame.origin.y + frame.size.height, 500);
}

TEST(UnifiedGridView, TypedCellsAreMadeWhereBuiltAndEvaluatedAgainOnlyWhenTheyChange) {
    // 2,000 items, a few dozen of them built: the caller's cells are made for the built places
    // (and compared there), and only a cell whose caller's cell changed runs its body again; a
    // tap reaches the latest evaluation's action.
    const auto items = papers(2000);
    struct Owner {
        std::string marked;
        int made = 0;
        std::shared_ptr<int> bodies = std::make_shared<int>(0);
        std::vector<std::string> taps;
        int evaluation = 0;
    };
    auto owner = std::make_shared<Owner>();
    auto page = [&] {
        ++owner->evaluation;
        const int evaluation = owner->evaluation;
        auto sort = declarative::Binding<Sort>::constant(Sort{"As Given", {}});
        return AnyView(UnifiedGridView<Paper, MarkedCell>(
            items, "Catalog", {Sort{"As Given", {}}}, sort,
            [owner](const Paper& paper) {
                ++owner->made;
                return MarkedCell{{}, paper, paper.id == owner->marked, owner->bodies};
            },
            [owner, evaluation](const Paper& paper) {
                owner->taps.push_back(paper.id + "@" + std::to_string(evaluation));
            },
            {}, false, "photo.stack"));
    };
    ShownWindow shown(page(), {600, 500});
    shown.advance(100ms);
    ASSERT_NE(findIdentified(*shown.hosting, "paper-0"), nullptr);
    EXPECT_GT(owner->made, 0);
    EXPECT_LT(owner->made, 400) << "cells made for the built places only, not for 2,000 items";
    const int bodiesShown = *owner->bodies;

    // The owner evaluates the page again with nothing changed: no cell runs its body.
    owner->made = 0;
    shown.hosting->setRootView(page());
    shown.update();
    EXPECT_EQ(*owner->bodies, bodiesShown) << "built cells equal to their new ones are kept";
    EXPECT_LT(owner->made, 400);

    // One cell's caller's cell changes: that cell alone runs its body, and shows the change.
    owner->marked = "paper-1";
    shown.hosting->setRootView(page());
    shown.update();
    EXPECT_EQ(*owner->bodies, bodiesShown + 1);
    const auto* marked = findIdentified(*shown.hosting, "paper-1-marked");
    ASSERT_NE(marked, nullptr) << "the built cell follows its new description";
    EXPECT_EQ(findIdentified(*shown.hosting, "paper-1"), nullptr);

    // A click on the marked cell runs the tap action of the latest evaluation, with its paper.
    const auto frame = marked->convertRectToWindow(marked->bounds());
    for (auto type : {platform::ui::Event::Type::leftMouseDown, platform::ui::Event::Type::leftMouseUp}) {
        platform::ui::Event e;
        e.type = type;
        e.locationInWindow = {frame.origin.x + frame.size.width / 2, frame.origin.y + frame.size.height / 2};
        e.clickCount = 1;
        shown.window->sendEvent(e);
    }
    shown.update();
    EXPECT_EQ(owner->taps, std::vector<std::string>{"paper-1@" + std::to_string(owner->evaluation)});
}
