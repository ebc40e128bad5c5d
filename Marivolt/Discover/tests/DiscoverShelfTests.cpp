// The Discover shelf: its navigation state from scroll geometry (as a table, and through real
// scroll views), card sizes and fits, paging commands, restoration, deferred mounting, the keys
// and accessibility of its keyboard target, and the collection wallpaper shelf.

#include "Marivolt/Discover/DiscoverCollectionWallpaperSection.hpp"
#include "Marivolt/Discover/DiscoverSectionView.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/declarative/Hosting.hpp"
#include "Platform/ui/Accessibility.hpp"
#include "Platform/ui/Renderer.hpp"
#include "Platform/ui/Window.hpp"

#include <QCoreApplication>
#include <QWidget>
#include <QWindow>
#include <gtest/gtest.h>

#include <chrono>

#include <algorithm>
#include <functional>

using namespace marivolt;
namespace declarative = platform::declarative;
namespace ui = platform::ui;
using declarative::AnyView;
using declarative::LayoutDirection;
using declarative::ScrollGeometry;
using platform::graphics::Point;
using platform::graphics::Rect;
using platform::graphics::Size;

namespace {

// Work queued by an update can change state that needs another update, so draining and updating
// alternate. Tests whose content settles in stages, such as a row that mounts and then scrolls,
// pass more rounds.
void pump(declarative::HostingView& hosting, int rounds = 4) {
    for (int i = 0; i < rounds; ++i) {
        platform::core::MainExecutor::shared().runUntilIdle();
        hosting.updateNow();
    }
}

// Depth first with the parent before its children, so an outer scroll view comes before those
// inside it; callers rely on the page being the first entry. The pointers hold as long as the
// nodes stay mounted.
void collectScrolls(declarative::Node& node, std::vector<declarative::ScrollNode*>& out) {
    if (auto* s = dynamic_cast<declarative::ScrollNode*>(&node))
        out.push_back(s);
    node.forEachChild([&](declarative::Node& child) { collectScrolls(child, out); });
}

// Searches the view itself and then its subviews, depth first, and returns the first match, or
// null when no view carries the identifier. The result points into the live tree, so look it up
// again after an update that may rebuild it.
const ui::View* withIdentifier(const ui::View& view, const std::string& identifier) {
    if (const auto* element = ui::accessibilityElement(view); element && element->identifier == identifier)
        return &view;
    for (const auto& child : view.subviews())
        if (const auto* found = withIdentifier(*child, identifier))
            return found;
    return nullptr;
}

ui::Event key(std::uint16_t code, bool repeat = false) {
    ui::Event e;
    e.type = ui::Event::Type::keyDown;
    e.keyCode = code;
    e.isARepeat = repeat;
    return e;
}

// With margins the resting offset is negative: a leading inset of 30 puts the start at -30, not 0.
// The height of 150 plays no part in the horizontal cases.
ScrollGeometry geometry(double offset, double contentWidth, double containerWidth, double leading = 0,
                        double trailing = 0) {
    ScrollGeometry g;
    g.contentOffset = {offset, 0};
    g.contentSize = {contentWidth, 150};
    g.containerSize = {containerWidth, 150};
    g.contentInsets = declarative::EdgeInsets{0, leading, 0, trailing};
    return g;
}

std::vector<std::string> ids(int count) {
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i)
        out.push_back("w" + std::to_string(i));
    return out;
}

} // namespace

TEST(ShelfNavigationState, TheLeadingCardAndBothDirectionsFollowTheScrollGeometry) {
    struct Case {
        const char* name;
        std::size_t count;
        ScrollGeometry geometry;
        LayoutDirection direction;
        DiscoverShelfScrollNavigationState expected;
    };
    // Ten cards of 240 with 12 between them: 2508 points of content.
    const double content = 10 * 240 + 9 * 12;
    // One step is 240 + 12 = 252, and the leading index is the distance past the margin divided by
    // it, rounded: 125 gives 0, 126 gives 1. The result is held to the last card, so 5000, nearly
    // 20 steps, gives 9.
    const auto ltr = LayoutDirection::leftToRight;
    // A direction is offered when more than 1 point is left to scroll in it. At the end the offset
    // is 2508 - 600 = 1908, or 7.6 steps, so card 8 leads and nothing remains ahead. Right to
    // left, 156 - 30 = 126 is again half a step.
    const std::vector<Case> cases{
        {"no items", 0, geometry(300, content, 600), ltr, {0, false, false}},
        {"at rest at the start", 10, geometry(0, content, 600), ltr, {0, false, true}},
        {"start, content only 1 pt wider", 10, geometry(0, 601, 600), ltr, {0, false, false}},
        {"start, content 1.5 pt wider", 10, geometry(0, 601.5, 600), ltr, {0, false, true}},
        {"125 stays on the first card", 10, geometry(125, content, 600), ltr, {0, true, true}},
        {"126 is half a step: the second", 10, geometry(126, content, 600), ltr, {1, true, true}},
        {"beyond the last card clamps", 10, geometry(5000, content, 600), ltr, {9, true, false}},
        {"exactly 1 pt is not back", 10, geometry(1, content, 600), ltr, {0, false, true}},
        {"1.5 pt is back", 10, geometry(1.5, content, 600), ltr, {0, true, true}},
        {"at the end", 10, geometry(content - 600, content, 600), ltr, {8, true, false}},
        {"content narrower than the view", 2, geometry(0, 492, 600), ltr, {0, false, false}},
        {"margins: resting at -30 is the start", 10, geometry(-30, content, 600, 30, 30), ltr, {0, false, true}},
        {"margins: 96 + 30 is the second", 10, geometry(96, content, 600, 30, 30), ltr, {1, true, true}},
        {"right to left subtracts the leading inset", 10, geometry(156, content, 600, 30, 30),
         LayoutDirection::rightToLeft, {1, true, true}},
        {"right to left at 30 is the start", 10, geometry(30, content, 600, 30, 30), LayoutDirection::rightToLeft,
         {0, false, true}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(discover_shelf::navigationState(c.geometry, c.count, 240, 12, c.direction), c.expected) << c.name;
}

TEST(ShelfGeometry, CardSizesFitsAndTheNearViewportTest) {
    // The margins are taken off both sides and one spacing is added, since the last card needs
    // none after it: 952 / 252 = 3.8, cut to 3. The result is at least 1, even for a width of 0.
    EXPECT_EQ(discover_shelf::visibleItemCount(1000, 30, 240, 12), 3); // floor((1000 - 60 + 12) / 252)
    EXPECT_EQ(discover_shelf::visibleItemCount(0, 30, 240, 12), 1);
    EXPECT_EQ(discover_shelf::visibleItemCount(100, 30, 240, 12), 1);
    // The width is first rounded to half points. 1308 - 60 + 12 = 1260 is exactly 5 x 252, while
    // 1307.5 gives 1259.5 and misses the fifth card by half a point; without the rounding both
    // widths would give 4.
    EXPECT_EQ(discover_shelf::visibleItemCount(1307.8, 30, 240, 12), 5) << "rounded to 1308: exactly five";
    EXPECT_EQ(discover_shelf::visibleItemCount(1307.7, 30, 240, 12), 4) << "rounded to 1307.5";

    auto hero = [](double width) {
        DiscoverModernShelfPresentation p;
        p.kind = DiscoverModernSectionKind::hero;
        p.availableWidth = width;
        return p;
    };
    EXPECT_DOUBLE_EQ(discover_shelf::itemWidth(hero(900), false), 320);
    // The card grows with the available width within bounds: twice the width gives 400, 1.25 times
    // the 320 points of width 900, and 700 gives 256, 0.8 times it.
    EXPECT_DOUBLE_EQ(discover_shelf::itemWidth(hero(1800), false), 400);
    EXPECT_DOUBLE_EQ(discover_shelf::itemWidth(hero(700), false), 256);
    EXPECT_DOUBLE_EQ(discover_shelf::itemSpacing(hero(900)), 20);
    EXPECT_DOUBLE_EQ(discover_shelf::itemWidth(std::nullopt, false), 240);
    EXPECT_DOUBLE_EQ(discover_shelf::itemHeight(std::nullopt, false), 150);
    EXPECT_DOUBLE_EQ(discover_shelf::itemHeight(std::nullopt, true), 200);
    EXPECT_DOUBLE_EQ(discover_shelf::itemSpacing(std::nullopt), 12);

    // A 100-point shelf whose top lies 349 / 351 points below a 500-point visible part, and above it.
    const Size shelf{800, 100};
    // The rectangle is the page's visible part in the shelf's coordinates. Its bottom is -849 +
    // 500 = -349, so the shelf starts 349 points below it; at 449 the visible part starts 349
    // below the shelf's bottom. The limit lies between 349 and 351 on both sides.
    EXPECT_TRUE(discover_shelf::isNearViewport(Rect(0, -849, 800, 500), shelf));
    EXPECT_FALSE(discover_shelf::isNearViewport(Rect(0, -851, 800, 500), shelf));
    EXPECT_TRUE(discover_shelf::isNearViewport(Rect(0, 449, 800, 500), shelf));
    EXPECT_FALSE(discover_shelf::isNearViewport(Rect(0, 451, 800, 500), shelf));
    EXPECT_TRUE(discover_shelf::isNearViewport(std::nullopt, shelf)) << "outside any vertical scroll view";

    // An id still in the shelf decides over the index. Without one the index counts, held to the
    // last card, so 4 in a shelf of 3 gives 2; an empty shelf has no keyboard item at all.
    EXPECT_EQ(discover_shelf::keyboardFocusIndex(ids(3), std::nullopt, 4), std::optional<std::size_t>(2));
    EXPECT_EQ(discover_shelf::keyboardFocusIndex(ids(3), std::string("w1"), 0), std::optional<std::size_t>(1));
    EXPECT_EQ(discover_shelf::keyboardFocusIndex(ids(3), std::string("gone"), 0), std::optional<std::size_t>(0));
    EXPECT_EQ(discover_shelf::keyboardFocusIndex({}, std::nullopt, 0), std::nullopt);
}

TEST(DiscoverViewRestorationStore, OneStoreForTheProcessAnsweringOnlyForItemsStillInTheShelf) {
    auto& store = DiscoverViewRestorationStore::shared();
    EXPECT_EQ(&store, &DiscoverViewRestorationStore::shared());
    // The store outlives this test, since the whole process shares it, so the entry is taken out
    // again with an empty id at the end.
    store.setScrolledItemID(std::string("w4"), "route:new");
    EXPECT_EQ(store.scrolledItemID("route:new", ids(6)), std::optional<std::string>("w4"));
    EXPECT_EQ(store.scrolledItemID("route:new", ids(3)), std::nullopt) << "w4 is no longer in the shelf";
    EXPECT_EQ(store.scrolledItemID("route:other", ids(6)), std::nullopt);
    store.setScrolledItemID(std::nullopt, "route:new");
    EXPECT_EQ(store.scrolledItemID("route:new", ids(6)), std::nullopt);
}

// A row of ten 240-point cards 12 apart with margins of 30, 600 points wide, tracked by the
// visible-item modifier and scrolled by setting its offset.
TEST(ShelfVisibleItemModifier, RealScrollViewsReportStatesAndLeadingItemsOnlyOnChange) {
    struct Reports {
        std::vector<DiscoverShelfScrollNavigationState> states;
        std::vector<std::pair<int, std::string>> items;
    };
    auto reports = std::make_shared<Reports>();
    auto make = [reports](LayoutDirection direction) {
        std::vector<AnyView> cards;
        for (const auto& id : ids(10))
            cards.push_back(AnyView(declarative::Color::gray()).frame(240, 150).id(id));
        AnyView scroll = declarative::ScrollView(declarative::Axes::horizontal, false,
                                                 AnyView(declarative::HStack(declarative::VerticalAlignment::center,
                                                                             12.0, std::move(cards))))
                             .contentMargins(declarative::EdgeInsets{0, 30, 0, 30});
        // The modifier works out the leading card from the scroll offset, not from the cards, so
        // its width, spacing and ids must match the row built above. The direction is set outside
        // it, which lets the modifier read it from the environment too.
        DiscoverShelfVisibleItemModifier modifier;
        modifier.sectionID = "s";
        modifier.itemIDs = ids(10);
        modifier.itemWidth = 240;
        modifier.itemSpacing = 12;
        modifier.updateNavigationState = [reports](const DiscoverShelfScrollNavigationState& s) {
            reports->states.push_back(s);
        };
        modifier.updateVisibleItem = [reports](int i, const std::string& id) { reports->items.emplace_back(i, id); };
        return scroll.modifier(modifier).frame(600, 150).environment<declarative::LayoutDirectionKey>(direction);
    };
    auto hosting = std::make_shared<declarative::HostingView>(make(LayoutDirection::leftToRight));
    hosting->setFrame(Rect(0, 0, 600, 150));
    pump(*hosting);
    std::vector<declarative::ScrollNode*> scrolls;
    collectScrolls(*hosting->graph().root(), scrolls);
    ASSERT_EQ(scrolls.size(), 1u);
    auto& scroll = *scrolls.front();
    EXPECT_TRUE(reports->states.empty()) << "the first geometry is where the observer starts";

    struct Step {
        double offset; // past the leading margin
        DiscoverShelfScrollNavigationState state;
        std::optional<std::pair<int, std::string>> item;
    };
    // Each step starts from where the one before left off. The row ends at 2508 + 60 - 600 = 1968
    // points past the margin, so 5000 stops there: 1968 / 252 is 7.8, and card 8 leads, not the
    // last one.
    const std::vector<Step> steps{
        {1.5, {0, true, true}, std::nullopt}, // only a flag: no leading item
        {1, {0, false, true}, std::nullopt},
        {125, {0, true, true}, std::nullopt},
        {126, {1, true, true}, std::pair<int, std::string>{1, "w1"}},
        {127, {1, true, true}, std::nullopt}, // no change: nothing at all
        {5000, {8, true, false}, std::pair<int, std::string>{8, "w8"}}, // the offset stops at the end
    };
    for (const auto& step : steps) {
        const auto statesBefore = reports->states.size();
        const auto itemsBefore = reports->items.size();
        // Steps count from the leading margin, while the scroll view rests at -30, hence the
        // subtraction.
        scroll.setContentOffset({step.offset - 30, 0});
        pump(*hosting);
        // A step whose state equals the last one reported must add nothing. Nothing has been
        // reported before the first step, and then the state counts as new.
        const bool sameState = statesBefore > 0 && reports->states[statesBefore - 1] == step.state;
        if (sameState) {
            EXPECT_EQ(reports->states.size(), statesBefore) << step.offset;
        } else {
            ASSERT_EQ(reports->states.size(), statesBefore + 1) << step.offset;
            EXPECT_EQ(reports->states.back(), step.state) << step.offset;
        }
        EXPECT_EQ(reports->items.size(), itemsBefore + (step.item ? 1 : 0)) << step.offset;
        if (step.item) {
            EXPECT_EQ(reports->items.back(), *step.item) << step.offset;
        }
    }
}

// A classic shelf of ten cards (titles T0 ... T9) hosted 1000 points wide; reduce motion keeps
// its scrolls immediate.
class HostedShelf : public ::testing::Test {
protected:
    struct Log {
        std::vector<std::optional<std::string>> scrolled;
        std::vector<DiscoverShelfPromotionPayload> activated;
        std::vector<std::string> revealed;
    };

    DiscoverSectionView shelf(int count, std::optional<DiscoverShelfNavigationCommand> command = std::nullopt) {
        std::vector<int> items;
        for (int i = 0; i < count; ++i)
            items.push_back(i);
        auto view = DiscoverSectionView::make(
            "new", "New", items, [](int i) { return "w" + std::to_string(i); },
            [](int i) { return "T" + std::to_string(i); },
            [](int) { return AnyView(declarative::Color::gray()); });
        view.navigationCommand = command;
        view.onScrolledItemChange = [log = log](const std::optional<std::string>& id) { log->scrolled.push_back(id); };
        return view;
    }
    // Reads the fixture's handlers, width and direction at each call, so a test sets them before
    // show. A handler that has been reset goes into the environment as a null pointer.
    AnyView wrap(AnyView view) {
        auto handler = activation;
        auto reveal = revealHandler;
        return view.frame(width, 260, declarative::Alignment::topLeading())
            .environment<declarative::ReduceMotionKey>(true)
            .environment<declarative::LayoutDirectionKey>(direction)
            .environment<DiscoverShelfActivationKey>(DiscoverShelfActivationAction{handler})
            .environment<NavigationScrollRevealKey>(NavigationScrollRevealAction{reveal});
    }
    // The first call makes the window and the host; later calls replace the root view, so the
    // shelf keeps its state and sees a new count or command as an update. The window's size stays
    // that of the first call.
    void show(AnyView view) {
        if (!hosting) {
            // In a window: the shelf's appear and disappear work runs when it comes on screen.
            window = ui::Window::make(Rect(0, 0, width, 260), ui::StyleMask::titled);
            hosting = std::make_shared<declarative::HostingView>(wrap(view));
            hosting->setFrame(Rect(0, 0, width, 260));
            window->setContentView(hosting);
        } else {
            hosting->setRootView(wrap(view));
        }
        pump(*hosting);
    }
    declarative::ScrollNode& scroll() {
        std::vector<declarative::ScrollNode*> found;
        collectScrolls(*hosting->graph().root(), found);
        return *found.front();
    }
    // Fetched afresh at each use, because an update may replace the element. Null when the shelf's
    // keyboard target is not in the tree, so tests assert it before reading it.
    const ui::AccessibilityElement* target() {
        const auto* view = withIdentifier(*hosting, "discover-shelf-new");
        return view ? ui::accessibilityElement(*view) : nullptr;
    }

    HostedShelf() {
        activation->activate = [log = log](const DiscoverShelfPromotionPayload& p) { log->activated.push_back(p); };
        revealHandler->action = [log = log](const std::string& id) { log->revealed.push_back(id); };
    }

    std::shared_ptr<Log> log = std::make_shared<Log>();
    std::shared_ptr<DiscoverShelfActivationHandler> activation = std::make_shared<DiscoverShelfActivationHandler>();
    std::shared_ptr<NavigationScrollRevealHandler> revealHandler = std::make_shared<NavigationScrollRevealHandler>();
    LayoutDirection direction = LayoutDirection::leftToRight;
    double width = 1000;
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<declarative::HostingView> hosting;
    // Closing the window may queue the shelf's leaving work; running it here lets it finish while
    // the fixture's members still exist.
    ~HostedShelf() override {
        if (window)
            window->close();
        platform::core::MainExecutor::shared().runUntilIdle();
    }
};

TEST_F(HostedShelf, PagingCommandsMoveOnlyTheirShelfAndEachSequenceCounts) {
    // 300 points less the two margins hold one 240-point card. The row can then scroll 2508 + 60 -
    // 300 = 2268 points, which is 9 x 252, just enough for the last card to lead.
    width = 300; // one card: every card can lead
    show(shelf(10, DiscoverShelfNavigationCommand{"new", 1, 1}));
    EXPECT_TRUE(log->scrolled.empty()) << "a command present at creation is not executed";

    // A command carries the section, the signed number of cards to move and a sequence number.
    // From card 0, +8 leads to w8, and the callback reports the new card once.
    show(shelf(10, DiscoverShelfNavigationCommand{"new", 8, 2}));
    ASSERT_EQ(log->scrolled.size(), 1u);
    EXPECT_EQ(log->scrolled.back(), std::optional<std::string>("w8"));
    show(shelf(10, DiscoverShelfNavigationCommand{"new", 3, 3}));
    ASSERT_EQ(log->scrolled.size(), 2u);
    EXPECT_EQ(log->scrolled.back(), std::optional<std::string>("w9")) << "+3 at 8 of 10 stops at 9";
    show(shelf(10, DiscoverShelfNavigationCommand{"new", 1, 4}));
    EXPECT_EQ(log->scrolled.size(), 2u) << "at the end a further +1 reports nothing";

    show(shelf(10, DiscoverShelfNavigationCommand{"other", -1, 5}));
    EXPECT_EQ(log->scrolled.size(), 2u) << "a command for another shelf";
    // The two commands differ in their sequence alone. Were the shelf to compare section and step,
    // the second would be taken for no change; instead the cards go from 9 to 8 to 7.
    show(shelf(10, DiscoverShelfNavigationCommand{"new", -1, 6}));
    show(shelf(10, DiscoverShelfNavigationCommand{"new", -1, 7}));
    ASSERT_EQ(log->scrolled.size(), 4u) << "the same command with a new sequence moves again";
    EXPECT_EQ(log->scrolled[2], std::optional<std::string>("w8"));
    EXPECT_EQ(log->scrolled[3], std::optional<std::string>("w7"));
    // The scroll went there (without animation under reduce motion): card 7 leads.
    EXPECT_NEAR(scroll().contentOffset().x + 30, 7 * 252.0, 0.5);
    ASSERT_NE(target(), nullptr);
    EXPECT_EQ(target()->value, "T7") << "the keyboard target follows the leading card";
}

TEST_F(HostedShelf, RestorationScrollsToTheRememberedCardAndIgnoresReportsMeanwhile) {
    width = 300;
    auto view = shelf(10);
    // Sets both the id to scroll to and the target index, and marks the restoration as pending.
    // Until it has had its turn, a leading card reported by the layout would overwrite the
    // remembered one, so reports are ignored.
    view.setInitialScroll(std::string("w4"), 4);
    // Before the restoration's turn, the shelf ignores what the scroll view reports.
    view.updateVisibleItem(2, "w2");
    EXPECT_TRUE(log->scrolled.empty());
    EXPECT_EQ(*view.targetIndex, 4);
    show(view);
    EXPECT_NEAR(scroll().contentOffset().x + 30, 4 * 252.0, 0.5) << "restored to the fifth card";
    EXPECT_TRUE(log->scrolled.empty()) << "the restoration's own scroll reports nothing";
    // Afterwards the user's scrolling is reported again.
    scroll().setContentOffset({6 * 252.0 - 30, 0});
    pump(*hosting);
    ASSERT_FALSE(log->scrolled.empty());
    EXPECT_EQ(log->scrolled.back(), std::optional<std::string>("w6"));
}

TEST(DiscoverSectionViewState, AModernShelfThatLeavesComesBackAtItsCard) {
    DiscoverModernShelfPresentation p;
    p.kind = DiscoverModernSectionKind::standard;
    p.availableWidth = 900;
    // Setting the presentation is what makes the shelf a modern one. No view is hosted: the state
    // and disappeared are driven directly, so the checks see what that method alone leaves behind.
    auto make = [&] {
        auto view = DiscoverSectionView::make(
            "m", "", ids(8), [](const std::string& s) { return s; }, [](const std::string& s) { return s; },
            [](const std::string&) { return AnyView(declarative::EmptyView()); });
        view.presentation = p;
        return view;
    };
    auto fifth = make();
    fifth.targetIndex.set(4);
    // Leaving takes the id at the target index, w4, as the next scroll target and marks a
    // restoration as pending, so the row mounted later starts with it.
    fifth.disappeared();
    EXPECT_EQ(*fifth.initialScrollID, std::optional<std::string>("w4"));
    EXPECT_TRUE(*fifth.isRestoringInitialScroll);
    // Index 0 is where a new row rests anyway, so no restoration is armed; one left pending would
    // make the shelf ignore reports for nothing.
    auto first = make();
    first.disappeared();
    EXPECT_EQ(*first.initialScrollID, std::nullopt) << "left at its first card it does not scroll";
    EXPECT_FALSE(*first.isRestoringInitialScroll);
}

TEST(DiscoverSectionViewState, AClassicShelfWhoseRestorationWasCutFollowsReportsAgain) {
    std::vector<std::optional<std::string>> scrolled;
    auto view = DiscoverSectionView::make(
        "c", "C", ids(8), [](const std::string& s) { return s; }, [](const std::string& s) { return s; },
        [](const std::string&) { return AnyView(declarative::EmptyView()); });
    view.onScrolledItemChange = [&](const std::optional<std::string>& id) { scrolled.push_back(id); };
    view.setInitialScroll(std::string("w3"), 3);
    // Appearing starts the restoration; leaving before its turn cancels it.
    view.restoreInitialScroll(declarative::ScrollViewProxy(nullptr));
    EXPECT_TRUE(*view.isRestoringInitialScroll);
    // Unlike the modern shelf, this one has to clear the flag when it leaves. Draining the queue
    // gives the cancelled work its chance to run, and the report for w5 then gets through; with
    // the flag left set the shelf would go on ignoring reports.
    view.disappeared();
    platform::core::MainExecutor::shared().runUntilIdle();
    EXPECT_FALSE(*view.isRestoringInitialScroll);
    view.updateVisibleItem(5, "w5");
    EXPECT_EQ(scrolled, (std::vector<std::optional<std::string>>{std::string("w5")}));
}

TEST_F(HostedShelf, KeysMoveTheKeyboardItemOpenItOnceAndRevealTheShelf) {
    show(shelf(3));
    // Gaining focus asks the surrounding screen to scroll the shelf into view, under the id
    // discover-section- followed by the section id.
    hosting->keyDown(key(ui::KeyCode::tab)); // the shelf's one focus stop
    pump(*hosting);
    EXPECT_EQ(log->revealed, (std::vector<std::string>{"discover-section-new"}));
    ASSERT_NE(target(), nullptr);
    EXPECT_EQ(target()->value, "T0");
    EXPECT_EQ(target()->label, "New");

    hosting->keyDown(key(ui::KeyCode::leftArrow)); // at the start: stays
    pump(*hosting);
    EXPECT_EQ(target()->value, "T0");
    // Both presses arrive before the next pump, so the second must move from the item the first
    // has set, not from the one last drawn: 0 to 1 to 2.
    hosting->keyDown(key(ui::KeyCode::rightArrow));
    hosting->keyDown(key(ui::KeyCode::rightArrow, true)); // a repeat moves again
    pump(*hosting);
    EXPECT_EQ(target()->value, "T2");
    hosting->keyDown(key(ui::KeyCode::rightArrow, true)); // at the end: stays
    pump(*hosting);
    EXPECT_EQ(target()->value, "T2");

    // Repeats move the arrows' item but do not open: of three Return events one activates. Space
    // is then a fresh press and opens as well, for a total of 2.
    hosting->keyDown(key(ui::KeyCode::returnKey));
    hosting->keyDown(key(ui::KeyCode::returnKey, true));
    hosting->keyDown(key(ui::KeyCode::returnKey, true));
    pump(*hosting);
    ASSERT_EQ(log->activated.size(), 1u) << "held Return opens once";
    EXPECT_EQ(log->activated.front(), (DiscoverShelfPromotionPayload{"w2", "new"}));
    hosting->keyDown(key(ui::KeyCode::space));
    pump(*hosting);
    EXPECT_EQ(log->activated.size(), 2u);

    // The accessibility increment is never mirrored.
    target()->decrement();
    pump(*hosting);
    EXPECT_EQ(target()->value, "T1");
}

TEST_F(HostedShelf, RightToLeftArrowsAreMirrored) {
    direction = LayoutDirection::rightToLeft;
    show(shelf(3));
    hosting->keyDown(key(ui::KeyCode::tab));
    hosting->keyDown(key(ui::KeyCode::leftArrow));
    pump(*hosting);
    ASSERT_NE(target(), nullptr);
    EXPECT_EQ(target()->value, "T1") << "left moves to the next card";
    hosting->keyDown(key(ui::KeyCode::rightArrow));
    pump(*hosting);
    EXPECT_EQ(target()->value, "T0");
}

TEST_F(HostedShelf, AnEmptyShelfIsNoFocusStopAndReturnOutsideADiscoverScreenDoesNothing) {
    show(shelf(0));
    // The element exists without cards too and says so in its value; what the empty shelf gives up
    // is the focus, so Tab and Return leave both logs empty.
    ASSERT_NE(target(), nullptr);
    EXPECT_EQ(target()->value, "No wallpapers");
    hosting->keyDown(key(ui::KeyCode::tab));
    hosting->keyDown(key(ui::KeyCode::returnKey));
    pump(*hosting);
    EXPECT_TRUE(log->revealed.empty()) << "an empty shelf takes no focus";
    EXPECT_TRUE(log->activated.empty());

    activation.reset(); // the default environment value: no handler
    // The same host now gets three cards and the shelf becomes a focus stop. Tab still reveals it,
    // since the reveal handler is set, while Return finds no activation handler and is dropped.
    show(shelf(3));
    hosting->keyDown(key(ui::KeyCode::tab));
    hosting->keyDown(key(ui::KeyCode::returnKey));
    pump(*hosting);
    EXPECT_TRUE(log->activated.empty());
    EXPECT_FALSE(log->revealed.empty());
}

TEST(DiscoverDeferredShelf, ShowsItsContentOnlyNearTheVisiblePartUnlessKeptMounted) {
    auto built = std::make_shared<int>(0);
    // A 500-point page whose shelf of 100 points starts `gap` points below its bottom.
    auto page = [built](double gap, bool keep) {
        // The builder counts its calls, which is how the test tells content from placeholder: both
        // take up 100 points, so the layout looks the same.
        AnyView deferred(DiscoverDeferredShelf(100, keep, [built] {
            ++*built;
            return AnyView(declarative::Color::gray()).frame(800, 100);
        }));
        AnyView column(declarative::VStack(declarative::HorizontalAlignment::leading, 0.0,
                                           {AnyView(declarative::Color::clear()).frame(800, 500 + gap), deferred,
                                            AnyView(declarative::Color::clear()).frame(800, 1000)}));
        return AnyView(declarative::ScrollView(declarative::Axes::vertical, column)).frame(800, 500);
    };
    struct Case {
        double gap;
        bool keep;
        bool shows;
    };
    for (const Case c : {Case{349, false, true}, Case{351, false, false}, Case{2000, true, true}}) {
        *built = 0;
        auto hosting = std::make_shared<declarative::HostingView>(page(c.gap, c.keep));
        hosting->setFrame(Rect(0, 0, 800, 500));
        pump(*hosting);
        EXPECT_EQ(*built > 0, c.shows) << c.gap << (c.keep ? " kept" : "");
    }
    // Above the top edge: the page scrolled so the shelf's bottom is 349 / 351 above it.
    for (const Case c : {Case{349, false, true}, Case{351, false, false}}) {
        *built = 0;
        // With no gap the shelf is at 500 to 600, directly under the visible part, and so is built
        // on first layout. Scrolling to 600 + gap puts its bottom gap points above the visible
        // part.
        auto hosting = std::make_shared<declarative::HostingView>(page(0, false));
        hosting->setFrame(Rect(0, 0, 800, 500));
        pump(*hosting);
        std::vector<declarative::ScrollNode*> scrolls;
        collectScrolls(*hosting->graph().root(), scrolls);
        scrolls.front()->setContentOffset({0, 500 + 100 + c.gap});
        pump(*hosting);
        *built = 0;
        // The count is set back after the scroll, since the first layout has already built the
        // shelf. A new evaluation at the present position then shows whether its content is still
        // wanted.
        hosting->setRootView(page(0, false)); // evaluate again where it now is
        pump(*hosting);
        EXPECT_EQ(*built > 0, c.shows) << "above, " << c.gap;
    }
    // The placeholder is exactly as tall as the content would be.
    auto hosting = std::make_shared<declarative::HostingView>(
        AnyView(declarative::VStack(declarative::HorizontalAlignment::leading, 0.0,
                                    {AnyView(DiscoverDeferredShelf(137, false, [] { return AnyView(declarative::EmptyView()); }))}))
            .fixedSize(false, true));
    hosting->setFrame(Rect(0, 0, 300, 400));
    pump(*hosting);
    // Asked with a width and no height, the deferred shelf answers with the height it was given,
    // so nothing below it moves when content of that height takes over.
    EXPECT_DOUBLE_EQ(hosting->graph().root()->sizeThatFits(declarative::ProposedSize{300, std::nullopt}).height, 137);
}

// Shelves arriving together in a window that has painted mount one paint apart, from the top.
TEST(DiscoverDeferredShelf, ShelvesArrivingTogetherMountOnePaintApart) {
    auto window = ui::Window::make(Rect(0, 0, 800, 500), ui::StyleMask::borderless);
    struct Closing {
        std::shared_ptr<ui::Window> window;
        ~Closing() { window->close(); }
    } closing{window};
    // The window first paints a plain view. Before a first paint the budget lets shelves mount
    // together, and the spacing under test would not show.
    auto hosting = std::make_shared<declarative::HostingView>(AnyView(declarative::Color::black()));
    hosting->setFrame(Rect(0, 0, 800, 500));
    window->setContentView(hosting);
    window->orderFront();
    // Runs queued work and window events until the condition holds or five seconds are up, then
    // returns the condition itself, so a timeout shows as false and does not hang the test.
    auto wait = [](const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            platform::core::MainExecutor::shared().runUntilIdle();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        return done();
    };
    ASSERT_TRUE(wait([&] { return window->repaintStatistics().paints > 0; }));

    // The window's paint count when each shelf was first built.
    auto builtAt = std::make_shared<std::vector<std::optional<std::uint64_t>>>(3);
    // Notes the paint count at the first build and skips later ones, since a mounted shelf may be
    // built again. The window is captured as a plain pointer because it holds the view that holds
    // this closure; an owning one would form a cycle.
    auto shelf = [&, builtAt](int i) {
        return AnyView(DiscoverDeferredShelf(100, false, [builtAt, i, w = window.get()] {
            if (!(*builtAt)[i])
                (*builtAt)[i] = w->repaintStatistics().paints;
            return AnyView(declarative::Color::gray()).frame(800, 100);
        }));
    };
    // Tops at 0, 200 and 400, all in the 500-point visible part.
    const auto gap = [] { return AnyView(declarative::Color::clear()).frame(800, 100); };
    AnyView column(declarative::VStack(declarative::HorizontalAlignment::leading, 0.0,
                                       {shelf(0), gap(), shelf(1), gap(), shelf(2),
                                        AnyView(declarative::Color::clear()).frame(800, 1000)}));
    hosting->setRootView(AnyView(declarative::ScrollView(declarative::Axes::vertical, column)).frame(800, 500));
    ASSERT_TRUE(wait([&] { return (*builtAt)[0] && (*builtAt)[1] && (*builtAt)[2]; }))
        << bool((*builtAt)[0]) << bool((*builtAt)[1]) << bool((*builtAt)[2]);
    EXPECT_LT(*(*builtAt)[0], *(*builtAt)[1]);
    EXPECT_LT(*(*builtAt)[1], *(*builtAt)[2]);
    EXPECT_EQ(DiscoverShelfMountBudget::shared().waiting(), 0u);
}

// The budget itself: before a first paint every shelf mounts at once; after it one per paint,
// the nearest waiting first, and one in the margin only after a paint; a shelf withdrawn or gone
// is skipped; the switch mounts all at once.
TEST(DiscoverShelfMountBudget, OneShelfBetweenPaintsTheNearestWaitingNext) {
    std::uint64_t paints = 0;
    std::vector<std::function<void()>> turns;
    // The budget sees time through three functions: the paint count of a window and two ways to
    // put off work. Here both put their work in one list, so the test decides when a turn comes.
    auto make = [&](bool atOnce) {
        return DiscoverShelfMountBudget({[&](const std::shared_ptr<const void>&) { return paints; },
                                         [&](std::function<void()> work) { turns.push_back(std::move(work)); },
                                         [&](std::function<void()> work) { turns.push_back(std::move(work)); }},
                                        atOnce);
    };
    // The list is moved out before it runs, because a turn may queue the next one; that one waits
    // for the next call instead of growing the vector being walked.
    auto runTurns = [&] {
        auto pending = std::move(turns);
        turns.clear();
        for (auto& work : pending)
            work();
    };
    auto window = std::make_shared<int>(0);
    const std::weak_ptr<const void> windowRef = window;
    // Stands for the shelf's lifetime. The budget has to hold it weakly, or the request of a shelf
    // that is gone could still mount.
    auto alive = std::make_shared<int>(0);
    std::vector<std::string> mounted;
    auto mounter = [&](std::string name) { return [&mounted, name] { mounted.push_back(name); }; };
    // The addresses are what matters: each one is a shelf's key for request and withdraw.
    int a = 0, b = 0, c = 0, d = 0;

    auto unpainted = make(false);
    // True means the caller may mount now, and its callback is not called: neither a nor b turns
    // up in mounted. False means the request waits and the callback is called on its turn.
    EXPECT_TRUE(unpainted.request(&a, windowRef, 0, alive, mounter("a")));
    EXPECT_TRUE(unpainted.request(&b, windowRef, 10, alive, mounter("b")));

    paints = 1;
    auto budget = make(false);
    EXPECT_TRUE(budget.request(&a, windowRef, 0, alive, mounter("a")));
    // a has used the turn of paint 1, so the next three wait. Distances are b 300, c 50 and d 10;
    // d would be next, but its token dies before the turn, so c takes it.
    EXPECT_FALSE(budget.request(&b, windowRef, 300, alive, mounter("b")));
    EXPECT_FALSE(budget.request(&c, windowRef, 50, alive, mounter("c")));
    auto gone = std::make_shared<int>(0);
    EXPECT_FALSE(budget.request(&d, windowRef, 10, gone, mounter("d")));
    gone.reset();
    paints = 2;
    runTurns(); // c, the nearest living one
    EXPECT_EQ(mounted, (std::vector<std::string>{"c"}));
    // b was the last one waiting. Withdrawn, it is passed over though a paint has come since, and
    // the queue is empty.
    budget.withdraw(&b);
    paints = 3;
    runTurns();
    EXPECT_EQ(mounted, (std::vector<std::string>{"c"}));
    EXPECT_EQ(budget.waiting(), 0u);
    // A paint since the last mount: a shelf in view mounts at once.
    paints = 4;
    EXPECT_TRUE(budget.request(&a, windowRef, 0, alive, mounter("a")));
    // After the next paint, one in the margin takes the turn for after the paint it asked in,
    // though the turn is free, and one in view asking before that paint waits with it.
    paints = 5;
    // No shelf has mounted since paint 4, yet b is 300 points away and so waits for a paint later
    // than 5. c is in view but asks after b while that turn is taken, so it waits too.
    EXPECT_FALSE(budget.request(&b, windowRef, 300, alive, mounter("b")));
    EXPECT_FALSE(budget.request(&c, windowRef, 0, alive, mounter("c")));
    runTurns(); // no paint since they asked: looked at again a frame later
    EXPECT_EQ(mounted, (std::vector<std::string>{"c"}));
    paints = 6;
    runTurns();
    // Paint 6 allows one mount over these two calls, and it goes to c at distance 0. With no newer
    // paint b stays waiting, until paint 7 lets it through.
    runTurns(); // the nearest first
    EXPECT_EQ(mounted, (std::vector<std::string>{"c", "c"}));
    paints = 7;
    runTurns();
    EXPECT_EQ(mounted, (std::vector<std::string>{"c", "c", "b"}));
    EXPECT_EQ(budget.waiting(), 0u);

    auto atOnce = make(true);
    EXPECT_TRUE(atOnce.request(&a, windowRef, 0, alive, mounter("a")));
    EXPECT_TRUE(atOnce.request(&b, windowRef, 0, alive, mounter("b")));
}

TEST(DiscoverCollectionWallpaperSection, HeaderEyebrowRulesAndTheAllBlockedNote) {
    DiscoverCollection collection;
    collection.id = "calm";
    collection.title = "Calm Waters";
    collection.collectionDescription = "";
    auto placement = [&](std::string title) {
        return DiscoverCollectionPlacement::make("place", std::move(title), "collectionWallpapers", {collection});
    };
    struct Case {
        std::string placementTitle;
        std::optional<std::string> eyebrow;
    };
    // The placement's title is shown above the collection's when it adds something: an empty one,
    // or one equal to the collection's title, gives no eyebrow.
    for (const auto& c : {Case{"Calm Waters", std::nullopt}, Case{"", std::nullopt},
                          Case{"Editors' Picks", std::string("Editors' Picks")}}) {
        DiscoverCollectionWallpaperSection section(placement(c.placementTitle), collection, 1200, {});
        const auto p = section.presentation();
        EXPECT_EQ(p.eyebrow, c.eyebrow) << c.placementTitle;
        EXPECT_EQ(p.subtitle, std::optional<std::string>("")) << "an empty description is still the subtitle";
        EXPECT_EQ(p.kind, DiscoverModernSectionKind::editorial);
        EXPECT_TRUE(p.isCollection);
    }

    auto router = std::make_shared<Router>(false);
    DiscoverCollectionWallpaperSection blocked(placement("Picks"), collection, 1200, {});
    blocked.router = router;
    auto hosting = std::make_shared<declarative::HostingView>(AnyView(blocked));
    hosting->setFrame(Rect(0, 0, 1200, 300));
    pump(*hosting);
    std::function<bool(const ui::View&, const std::string&)> shows = [&](const ui::View& view, const std::string& text) {
        if (const auto* e = ui::accessibilityElement(view); e && e->label == text)
            return true;
        for (const auto& child : view.subviews())
            if (shows(*child, text))
                return true;
        return false;
    };
    EXPECT_TRUE(shows(*hosting, "Wallpapers are hidden by your blocked tags."));
    EXPECT_TRUE(shows(*hosting, "Calm Waters"));
    blocked.openCollection();
    ASSERT_EQ(router->browserRoute.get().size(), 1u);
    EXPECT_EQ(router->browserRoute.get().front(), BrowserRoute::discoverCollection(collection));

    // Its shelf remembers nothing.
    MarivoltCatalogItem a;
    a.marivoltId = "a";
    a.title = "A";
    DiscoverCollectionWallpaperSection shelf(placement("Picks"), collection, 1200, {a});
    // A copy of the map, not a reference, so the comparison after the call would show an entry
    // added by it. The callback must be callable all the same.
    const auto before = DiscoverViewRestorationStore::shared().shelfScrolledIDs;
    shelf.sectionView().onScrolledItemChange(std::string("a"));
    EXPECT_EQ(DiscoverViewRestorationStore::shared().shelfScrolledIDs, before);
    EXPECT_EQ(shelf.sectionView().sectionID, "place");
    EXPECT_DOUBLE_EQ(shelf.sectionView().horizontalContentPadding, 30);
}

TEST_F(HostedShelf, AnUpdateThatRemovesTheKeyboardItemFallsBackToTheFirstCard) {
    show(shelf(4));
    hosting->keyDown(key(ui::KeyCode::tab));
    hosting->keyDown(key(ui::KeyCode::rightArrow));
    hosting->keyDown(key(ui::KeyCode::rightArrow));
    hosting->keyDown(key(ui::KeyCode::rightArrow));
    pump(*hosting);
    ASSERT_NE(target(), nullptr);
    EXPECT_EQ(target()->value, "T3");
    // The keyboard item is remembered by id. With w3 gone it falls back to the first card, not to
    // the nearest remaining one, and Return must then open what the value announces.
    show(shelf(3)); // w3 is gone
    EXPECT_EQ(target()->value, "T0");
    hosting->keyDown(key(ui::KeyCode::returnKey));
    pump(*hosting);
    ASSERT_EQ(log->activated.size(), 1u);
    EXPECT_EQ(log->activated.front().itemID, "w0");
}

TEST(DiscoverShelfFocusMirror, FocusIsCopiedOneWay) {
    auto flag = std::make_shared<bool>(false);
    auto keys = std::make_shared<int>(0);
    // The binding writes through to the shared flag, so the test can both read what the mirror
    // sets and change the flag behind its back.
    declarative::Binding<bool> binding([flag] { return *flag; },
                                       [flag](const bool& v, const declarative::Transaction&) { *flag = v; });
    AnyView box = AnyView(declarative::Color::gray()).frame(100, 50).modifier(DiscoverShelfFocusMirror{binding, true});
    box = declarative::onKeyPress(box, declarative::KeyPressPhases::down, [keys](const declarative::KeyPress&) {
        ++*keys;
        return declarative::KeyPressResult::handled;
    });
    auto hosting = std::make_shared<declarative::HostingView>(box);
    hosting->setFrame(Rect(0, 0, 100, 50));
    pump(*hosting);
    *flag = true; // written from outside: focus does not move
    // Setting the root again makes the mirror see the flag as true. Key presses reach the box when
    // it has focus, so a count of 0 shows that the flag did not move it.
    hosting->setRootView(box);
    pump(*hosting);
    hosting->keyDown(key(ui::KeyCode::returnKey));
    EXPECT_EQ(*keys, 0) << "nothing has focus";
    *flag = false;
    hosting->keyDown(key(ui::KeyCode::tab));
    pump(*hosting);
    EXPECT_TRUE(*flag) << "gaining focus sets the flag";
    hosting->keyDown(key(ui::KeyCode::returnKey));
    EXPECT_EQ(*keys, 1);
}

TEST(ShelfControlsFrameReporter, AHostedShelfPublishesItsWindowFrameUnlessItsContainerScrolls) {
    auto published = std::make_shared<std::vector<std::optional<DiscoverShelfControlsSource>>>();
    auto make = [published](bool scrolling, bool right) {
        DiscoverShelfControlsFrameReporterModifier reporter;
        reporter.sectionID = "s";
        reporter.canNavigateRight = right;
        AnyView shelf = AnyView(declarative::Color::gray()).frame(300, 100).modifier(reporter);
        // The spacer puts the shelf at y 40.25, between two half points: twice that is 80.5, which
        // rounds up to 81 and gives 40.5.
        return AnyView(declarative::VStack(declarative::HorizontalAlignment::leading, 0.0,
                                           {AnyView(declarative::Color::clear()).frame(300, 40.25), shelf}))
            .frame(300, 200, declarative::Alignment::topLeading())
            .environment<CardContainerIsScrollingKey>(scrolling)
            .environment<DiscoverShelfControlsSourceUpdaterKey>(DiscoverShelfControlsSourceUpdater{
                [published](const std::string&, const std::optional<DiscoverShelfControlsSource>& s) {
                    published->push_back(s);
                }});
    };
    auto hosting = std::make_shared<declarative::HostingView>(make(false, true));
    hosting->setFrame(Rect(0, 0, 300, 200));
    pump(*hosting);
    ASSERT_FALSE(published->empty());
    ASSERT_TRUE(published->back().has_value());
    EXPECT_EQ(published->back()->frame, Rect(0, 40.5, 300, 100)) << "snapped to half points";
    EXPECT_TRUE(published->back()->showsRight);
    hosting->setRootView(make(true, true)); // the page starts scrolling
    pump(*hosting);
    EXPECT_FALSE(published->back().has_value());
    hosting->setRootView(make(false, false)); // scrolling stopped, but the shelf is at both ends
    pump(*hosting);
    EXPECT_FALSE(published->back().has_value());
}

// A modern shelf inside a page: scrolled to its fifth card, carried far out of view (its deferred
// row unmounts) and back, it returns to that card; one left at its first card comes back there.
TEST(DiscoverSectionViewHosted, AModernShelfUnmountedByItsDeferredRowComesBackAtItsCard) {
    DiscoverModernShelfPresentation p;
    p.kind = DiscoverModernSectionKind::standard;
    p.title = "Calm";
    p.availableWidth = 900; // 240-point cards, 20 apart
    auto shelf = [&](const std::string& id) {
        auto view = DiscoverSectionView::make(
            id, "", ids(10), [](const std::string& s) { return s; }, [](const std::string& s) { return s; },
            [](const std::string&) { return AnyView(declarative::Color::gray()); });
        view.presentation = p;
        view.onScrolledItemChange = [](const std::optional<std::string>&) {};
        return AnyView(view).id(id);
    };
    AnyView page = declarative::ScrollView(
        declarative::Axes::vertical,
        AnyView(declarative::VStack(declarative::HorizontalAlignment::leading, 0.0,
                                    {shelf("a"), AnyView(declarative::Color::clear()).frame(600, 3000)})));
    // Reduced motion lets the returning row reach its card at once instead of through an animation
    // that the rounds below might not wait for.
    page = AnyView(page).frame(600, 400).environment<declarative::ReduceMotionKey>(true);
    auto window = ui::Window::make(Rect(0, 0, 600, 400), ui::StyleMask::titled);
    auto hosting = std::make_shared<declarative::HostingView>(page);
    hosting->setFrame(Rect(0, 0, 600, 400));
    window->setContentView(hosting);
    pump(*hosting);
    // Collected anew at each use: unmounting the row removes its node, so the pointer row below
    // must not be used after the page has scrolled away.
    auto scrolls = [&] {
        std::vector<declarative::ScrollNode*> found;
        collectScrolls(*hosting->graph().root(), found);
        return found;
    };
    ASSERT_EQ(scrolls().size(), 2u) << "the page and the shelf's row";
    auto* row = scrolls()[1];
    // A step is 240 + 20 = 260, so the fifth card leads at 1040 points past the margin of 30.
    // Leaving the view then stores its id.
    row->setContentOffset({4 * 260.0 - 30, 0}); // the fifth card leads
    pump(*hosting);
    scrolls()[0]->setContentOffset({0, 2500}); // far below: the row unmounts
    pump(*hosting);
    EXPECT_EQ(scrolls().size(), 1u) << "only the page is left";
    scrolls()[0]->setContentOffset({0, 0});
    // Coming back takes more stages: the deferred row mounts, is laid out, and then scrolls to the
    // remembered card, hence six rounds.
    pump(*hosting, 6);
    ASSERT_EQ(scrolls().size(), 2u);
    EXPECT_NEAR(scrolls()[1]->contentOffset().x + 30, 4 * 260.0, 0.5) << "back at the fifth card";
    window->close();
    platform::core::MainExecutor::shared().runUntilIdle();
}

TEST(DiscoverSectionViewRow, OneRasterOnlyForARowOfAtMostItsWidth) {
    struct Case {
        std::size_t count;
        double width, spacing, padding;
        bool fits;
    };
    // The row's width is the cards, the gaps between them and both paddings: 12 x 264 + 11 x 20 +
    // 60 = 3,448. The limit of 8,192 is still allowed; half a point more is not.
    for (const Case& c : {Case{0, 240, 20, 30, false},   // no row
                          Case{12, 264, 20, 30, true},   // the default catalog's: 3,448 points
                          Case{31, 240, 20, 30, true},   // 8,100
                          Case{32, 240, 20, 30, false},  // 8,360
                          Case{1, 8132, 20, 30, true},   // 8,192 exactly
                          Case{1, 8132.5, 20, 30, false}}) {
        SCOPED_TRACE(c.count);
        EXPECT_EQ(DiscoverSectionView::rowFitsOneRaster(c.count, c.width, c.spacing, c.padding), c.fits);
    }
}

// A page scrolled over two shelves in a window: each shelf's row of cards is copied as the one
// raster kept for it, not card by card, and what the window shows is what drawing everything
// afresh shows, also after a card of a kept row changed.
TEST(DiscoverSectionViewHosted, APageScrolledOverItsShelvesCopiesEachRowAsOneKeptRaster) {
    // The counts below hold for rows kept as one raster, so the test stops here when that way of
    // drawing is switched off.
    ASSERT_TRUE(DiscoverSectionView::drawsRowAsOneRaster());
    DiscoverModernShelfPresentation p;
    p.kind = DiscoverModernSectionKind::standard;
    p.title = "Calm";
    p.availableWidth = 900; // 240-point cards, 20 apart: four show in a row
    auto colours = std::make_shared<std::vector<declarative::Color>>();
    for (int i = 0; i < 10; ++i)
        colours->push_back(declarative::Color::sRGB(0.1 + 0.08 * i, 0.5, 0.9 - 0.07 * i));
    auto shelf = [&](const std::string& id) {
        auto view = DiscoverSectionView::make(
            id, "", ids(10), [](const std::string& s) { return s; }, [](const std::string& s) { return s; },
            [colours](const std::string& s) { return AnyView((*colours)[std::size_t(std::stoi(s.substr(1)))]); });
        view.presentation = p;
        view.onScrolledItemChange = [](const std::optional<std::string>&) {};
        return AnyView(view).id(id);
    };
    auto page = [&] {
        return AnyView(declarative::ScrollView(
                           declarative::Axes::vertical,
                           AnyView(declarative::VStack(declarative::HorizontalAlignment::leading, 0.0,
                                                       {shelf("a"), shelf("b"),
                                                        AnyView(declarative::Color::clear()).frame(900, 2000)}))))
            .frame(900, 500)
            .environment<declarative::ReduceMotionKey>(true);
    };
    auto window = ui::Window::make(Rect(0, 0, 900, 500), ui::StyleMask::borderless);
    auto hosting = std::make_shared<declarative::HostingView>(page());
    hosting->setFrame(Rect(0, 0, 900, 500));
    window->setContentView(hosting);
    window->orderFront();
    // An unexposed window cannot be counted on to paint, so wait for it, but for 20 rounds at
    // most.
    for (int i = 0; i < 20 && !window->surface()->windowHandle()->isExposed(); ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // Besides the queue and the update this runs the window's events, since that is where the
    // paint happens.
    auto settle = [&] {
        for (int i = 0; i < 4; ++i) {
            platform::core::MainExecutor::shared().runUntilIdle();
            hosting->updateNow();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
    };
    settle();
    auto pageScroll = [&]() -> declarative::ScrollNode& {
        std::vector<declarative::ScrollNode*> found;
        collectScrolls(*hosting->graph().root(), found);
        return *found.front();
    };
    auto scrollTo = [&](double y) {
        pageScroll().setContentOffset({0, y});
        settle();
    };
    scrollTo(5); // every row drawn once more after its first paint
    for (double y : {45.0, 85.0, 45.0, 125.0}) {
        SCOPED_TRACE(y);
        // Both sets of counters are cleared directly before the scroll, and one paint is asserted
        // first, so the numbers belong to a single frame.
        ui::Renderer::resetStatistics();
        window->resetRepaintStatistics();
        scrollTo(y);
        ASSERT_EQ(window->repaintStatistics().paints, 1u);
        // Scrolling moves the kept rasters and changes none of them. One made here would mean that
        // something was drawn again for a mere move.
        EXPECT_EQ(ui::Renderer::statistics().rastersMade, 0u);
        // Two rows of four cards showing, each card a shadowed raster of its own inside the row's:
        // drawn card by card ("inPlaceDiscoverShelfRows") the page reuses 17 to 22 rasters and
        // draws 115 to 140 nodes a notch; from the rows' rasters 7 to 9 and 42 to 49.
        EXPECT_GE(ui::Renderer::statistics().rastersReused, 2u);
        EXPECT_LE(ui::Renderer::statistics().rastersReused, 10u);
        EXPECT_LE(ui::Renderer::statistics().nodesDrawn, 60u);
    }

    auto compareWithAFreshDrawing = [&]() -> platform::graphics::Image {
        // The screen image is taken before the caches are discarded: it must show what the kept
        // rasters produced. The second drawing then starts from empty caches and serves as the
        // reference.
        auto shown = window->grabScreenImage();
        std::function<void(ui::View&)> discard = [&](ui::View& v) {
            v.layer()->discardRenderCache();
            for (auto& child : v.subviews())
                discard(*child);
        };
        discard(*window->contentView());
        auto cold = ui::Renderer::renderToImage(*window->contentView(), 1, window->backgroundColor());
        EXPECT_EQ(shown.width(), cold.width());
        EXPECT_EQ(shown.height(), cold.height());
        if (shown.width() != cold.width() || shown.height() != cold.height())
            return shown;
        // A pixel differs when one of its channels is off by more than 6, and 0.2 % of the pixels
        // may: at 900 x 500 that is 900 of 450,000.
        int differing = 0;
        for (int y = 0; y < shown.height(); ++y) {
            for (int x = 0; x < shown.width(); ++x) {
                auto a = shown.pixel(x, y), b = cold.pixel(x, y);
                differing += std::abs(a.r - b.r) > 6 || std::abs(a.g - b.g) > 6 || std::abs(a.b - b.b) > 6;
            }
        }
        EXPECT_LE(differing, int(shown.width() * shown.height() * 0.002));
        return shown;
    };
    compareWithAFreshDrawing();

    // The second card of the first shelf turns red: its row is made again and shows it.
    (*colours)[1] = declarative::Color::sRGB(1, 0, 0);
    // Writing the colour alone does not rebuild a card; a new root makes the shelf build its cards
    // again, and the kept raster of the first row has to give way.
    hosting->setRootView(page());
    settle();
    scrollTo(85);
    const auto shown = compareWithAFreshDrawing();
    bool red = false;
    // Every fourth pixel in both directions is enough to hit a card 240 points wide, and the loops
    // stop at the first red one.
    for (int y = 0; y < shown.height() && !red; y += 4) {
        for (int x = 0; x < shown.width() && !red; x += 4) {
            const auto c = shown.pixel(x, y);
            red = c.r > 240 && c.g < 20 && c.b < 20;
        }
    }
    EXPECT_TRUE(red) << "the changed card shows in its row";
    window->close();
    platform::core::MainExecutor::shared().runUntilIdle();
}

TEST(ShelfControlsOverlay, ThePreviousArrowPagesBackAndTheNextForward) {
    auto steps = std::make_shared<std::vector<int>>();
    DiscoverShelfControlsOverlay overlay;
    overlay.frame = Rect(0, 20, 600, 150);
    overlay.hostWidth = 600;
    overlay.showsLeft = true;
    overlay.showsRight = true;
    overlay.onNavigate = [steps](int step) { steps->push_back(step); };
    auto hosting = std::make_shared<declarative::HostingView>(
        AnyView(overlay).environment<declarative::LayoutDirectionKey>(LayoutDirection::leftToRight));
    hosting->setFrame(Rect(0, 0, 600, 200));
    pump(*hosting);
    // The buttons in the window, from left to right.
    std::vector<std::pair<double, const ui::AccessibilityElement*>> buttons;
    // Collects the views that are buttons and can be activated, with the x of their origin in
    // window coordinates, which makes views from different parents comparable.
    std::function<void(const ui::View&)> walk = [&](const ui::View& view) {
        if (const auto* e = ui::accessibilityElement(view); e && (e->traits & ui::accessibility::button) && e->activate)
            buttons.emplace_back(view.convertPointToWindow(view.bounds().origin).x, e);
        for (const auto& child : view.subviews())
            walk(*child);
    };
    walk(*hosting);
    ASSERT_EQ(buttons.size(), 2u);
    // The tree's order says nothing about position, so the buttons are sorted by x before being
    // called left and right.
    std::sort(buttons.begin(), buttons.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    EXPECT_LT(buttons[0].first, 100) << "the previous arrow at the leading edge";
    EXPECT_GT(buttons[1].first, 500) << "the next arrow at the trailing edge";
    buttons[0].second->activate();
    buttons[1].second->activate();
    EXPECT_EQ(*steps, (std::vector<int>{-1, 1}));
}

// The arrows take the pointer only where they are drawn: between them the cards below keep the
// clicks and the wheel (which scrolls the page around the shelf).
TEST(ShelfControlsOverlay, OnlyTheArrowsTakeHitsOverTheShelf) {
    DiscoverShelfControlsOverlay overlay;
    overlay.frame = Rect(0, 20, 600, 150);
    overlay.hostWidth = 600;
    overlay.showsLeft = true;
    overlay.showsRight = true;
    overlay.onNavigate = [](int) {};
    auto hosting = std::make_shared<declarative::HostingView>(
        AnyView(overlay).environment<declarative::LayoutDirectionKey>(LayoutDirection::leftToRight));
    hosting->setFrame(Rect(0, 0, 600, 200));
    pump(*hosting);
    // Where the overlay leaves the pointer alone the hit is the host itself. The frame spans y 20
    // to 170; the first point is its centre, and the others are inside it but clear of the 64
    // points at either end.
    for (const Point p : {Point{300, 95}, Point{100, 40}, Point{520, 160}})
        EXPECT_EQ(hosting->hitTest(p), hosting.get()) << "nothing of the overlay at " << p.x << ", " << p.y;
    for (const Point p : {Point{30, 95}, Point{570, 95}}) {
        const ui::View* hit = hosting->hitTest(p);
        ASSERT_NE(hit, hosting.get()) << "an arrow at " << p.x;
        bool button = false;
        // The hit may be a view inside the button, so the walk goes up through the parents as far
        // as the host.
        for (const ui::View* v = hit; v && v != hosting.get(); v = v->superview())
            if (const auto* e = ui::accessibilityElement(*v); e && (e->traits & ui::accessibility::button))
                button = true;
        EXPECT_TRUE(button) << "the hit at " << p.x << " is the arrow's";
    }
}

TEST(ShelfControlsOverlay, RightToLeftTheArrowsStillSitOverTheShelf) {
    auto steps = std::make_shared<std::vector<int>>();
    DiscoverShelfControlsOverlay overlay;
    overlay.frame = Rect(0, 20, 400, 150); // a shelf over the window's left two thirds
    // The host is wider than the shelf, so mirroring within the host, not within the frame, would
    // put an arrow between 400 and 600.
    overlay.hostWidth = 600;
    overlay.showsLeft = true;
    overlay.showsRight = true;
    overlay.onNavigate = [steps](int step) { steps->push_back(step); };
    auto hosting = std::make_shared<declarative::HostingView>(
        AnyView(overlay).environment<declarative::LayoutDirectionKey>(LayoutDirection::rightToLeft));
    hosting->setFrame(Rect(0, 0, 600, 200));
    pump(*hosting);
    std::vector<std::pair<double, const ui::AccessibilityElement*>> buttons;
    std::function<void(const ui::View&)> walk = [&](const ui::View& view) {
        if (const auto* e = ui::accessibilityElement(view); e && (e->traits & ui::accessibility::button) && e->activate)
            buttons.emplace_back(view.convertPointToWindow(view.bounds().origin).x, e);
        for (const auto& child : view.subviews())
            walk(*child);
    };
    walk(*hosting);
    ASSERT_EQ(buttons.size(), 2u);
    for (const auto& [x, e] : buttons)
        EXPECT_LT(x, 400) << "a button outside the shelf's frame";
    std::sort(buttons.begin(), buttons.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    // After the sort the second button is the right-hand one. Right to left the previous arrow
    // belongs at the end of the frame, 400 - 64 = 336, and steps by -1.
    buttons[1].second->activate();
    EXPECT_EQ(*steps, (std::vector<int>{-1})) << "the previous arrow is the right one, over its exclusion rectangle";
}
