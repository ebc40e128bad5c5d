// The grids in a real offscreen window on the manual clock: the first load on appearing, loads
// while scrolling to the end, the loading row, the lazily mounted chunks, and the paginated grid's
// first load and empty state over a recording data source.

#include "MarivoltUI/Grids/CollectionGrid.hpp"
#include "MarivoltUI/Grids/PaginatedCollectionGrid.hpp"

#include "Platform/core/Clock.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/ui/Accessibility.hpp"
#include "Platform/ui/Event.hpp"
#include "Platform/ui/Window.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <optional>
#include <set>

using namespace marivolt;
using namespace std::chrono_literals;
namespace declarative = platform::declarative;
namespace core = platform::core;
using declarative::AnyView;

namespace {

struct Card {
    std::string id;
};

std::vector<Card> cards(std::size_t first, std::size_t count) {
    std::vector<Card> out;
    for (std::size_t i = first; i < first + count; ++i)
        out.push_back({"card-" + std::to_string(i)});
    return out;
}

// The cards on screen now, by identifier.
using Mounted = std::shared_ptr<std::set<std::string>>;

struct CardProbe : declarative::View<CardProbe> {
    std::string id;
    Mounted mounted;
    AnyView body() const {
        auto seen = mounted;
        auto name = id;
        return AnyView(declarative::Color::gray())
            .onAppear([seen, name] { seen->insert(name); })
            .onDisappear([seen, name] { seen->erase(name); });
    }
};

std::function<AnyView(const Card&)> probes(Mounted mounted) {
    return [mounted](const Card& card) { return AnyView(CardProbe{{}, card.id, mounted}); };
}

// The window, its hosting view and the manual clock.
struct Shown {
    core::ManualClock clock;
    core::ScopedDefaultClock scoped{clock};
    std::shared_ptr<platform::ui::Window> window;
    std::shared_ptr<declarative::HostingView> hosting;
    static constexpr double width = 800, height = 600;

    explicit Shown(AnyView root) {
        window = platform::ui::Window::make(platform::graphics::Rect(0, 0, width, height));
        hosting = std::make_shared<declarative::HostingView>(std::move(root));
        hosting->setFrame(platform::graphics::Rect(0, 0, width, height));
        window->setContentView(hosting);
        update();
    }
    ~Shown() {
        advance(3000ms);
        window->close();
        core::MainExecutor::shared().runUntilIdle();
    }
    void update() {
        for (int i = 0; i < 4; ++i) {
            core::MainExecutor::shared().runUntilIdle();
            hosting->updateNow();
        }
    }
    void advance(std::chrono::milliseconds by) {
        for (auto step = 0ms; step < by; step += 20ms) {
            clock.advance(20ms);
            update();
        }
    }
    // One wheel notch down (40 points) over the grid.
    void notch() {
        platform::ui::Event e;
        e.type = platform::ui::Event::Type::scrollWheel;
        e.locationInWindow = {width / 2, height / 2};
        e.scrollingDeltaY = -1;
        window->sendEvent(e);
        update();
        clock.advance(200ms); // the wheel goes quiet
        update();
    }
    // The texts on screen.
    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        collect(*hosting, out);
        return out;
    }
    bool shows(const std::string& text) const {
        const auto all = texts();
        return std::find(all.begin(), all.end(), text) != all.end();
    }

private:
    static void collect(const platform::ui::View& view, std::vector<std::string>& out) {
        if (const auto* element = platform::ui::accessibilityElement(view);
            element && !element->label.empty())
            out.push_back(element->label);
        for (const auto& child : view.subviews())
            collect(*child, out);
    }
};

// A load that takes 200 ms of the manual clock.
struct RecordedLoads {
    std::shared_ptr<int> calls = std::make_shared<int>(0);
    CollectionGridLoader::LoadMore action() const {
        auto count = calls;
        return [count]() -> core::Task<void> {
            ++*count;
            co_await core::sleepFor(200ms);
        };
    }
};

AnyView plainGrid(std::vector<Card> items, CollectionGridLoader::LoadMore load, bool indicator,
                  Mounted mounted) {
    return AnyView(
        CollectionGrid<Card>(std::move(items), 240, std::nullopt, 10, 12,
                             declarative::Binding<CollectionGridLayout>::constant(CollectionGridLayout::grid),
                             std::move(load), indicator, std::nullopt, {}, 0, 0, probes(std::move(mounted))));
}

} // namespace

TEST(CollectionGridInWindow, AnEmptyGridLoadsAtOnceAndShowsTheRowOnlyWhileLoading) {
    struct Case {
        std::string name;
        bool withLoad;
        bool indicator;
        int loads;
        bool rowWhileLoading;
    };
    const Case cases[] = {{"load and indicator", true, true, 1, true},
                          {"load without indicator", true, false, 1, false},
                          {"no load action", false, true, 0, false}};
    for (const auto& c : cases) {
        RecordedLoads loads;
        auto mounted = std::make_shared<std::set<std::string>>();
        Shown shown(plainGrid({}, c.withLoad ? loads.action() : CollectionGridLoader::LoadMore{}, c.indicator,
                              mounted));
        EXPECT_EQ(*loads.calls, c.loads) << c.name;
        EXPECT_EQ(shown.shows("Loading more..."), c.rowWhileLoading) << c.name;
        shown.advance(300ms);
        EXPECT_FALSE(shown.shows("Loading more...")) << c.name << ": the load is over";
        EXPECT_EQ(*loads.calls, c.loads) << c.name << ": no second load on its own";
    }
}

TEST(CollectionGridInWindow, OnlyTheChunksNearTheVisibleRegionAreMounted) {
    // 120 cards in 3 columns, chunks of 12 cards 656.67 points high: the first screen (and the
    // 200 points built beyond it) holds chunks 0 and 1.
    auto mounted = std::make_shared<std::set<std::string>>();
    Shown shown(plainGrid(cards(0, 120), {}, true, mounted));
    shown.advance(100ms); // the cards out of view come a row a turn after those in view
    auto chunks = [&] {
        std::set<int> out;
        for (const auto& id : *mounted)
            out.insert(std::stoi(id.substr(5)) / 12);
        return out;
    };
    EXPECT_EQ(chunks(), (std::set<int>{0, 1}));
    EXPECT_EQ(mounted->size(), 24u);
    for (int i = 0; i < 75; ++i) // 3000 points down: 2800 to 3800 are near
        shown.notch();
    EXPECT_EQ(chunks(), (std::set<int>{4, 5})) << "the chunks scrolled away are gone";
    EXPECT_EQ(mounted->size(), 24u);
}

TEST(CollectionGridInWindow, TheReserveBelowTheCardsFollowsTheLoadAction) {
    // 24 cards: two chunks 1323.33 points high in a 600-point window, scrolled to the end. Without
    // a load action the content ends at the cards; with one, the loading row's height is reserved
    // below them: 60 while the row was never shown, its measured 64 once it was.
    struct Case {
        std::string name;
        bool withLoad, indicator;
        double end;
    };
    const double height = 8 * (772.0 / 3 - 20.0 / 3) / 1.6 + 70;
    const Case cases[] = {{"no load action", false, true, height - 600},
                          {"loads without the row", true, false, height + 60 - 600},
                          {"loads with the row (measured at 64)", true, true, height + 64 - 600}};
    for (const auto& c : cases) {
        RecordedLoads loads;
        auto offset = std::make_shared<double>(0);
        auto mounted = std::make_shared<std::set<std::string>>();
        Shown shown(AnyView(CollectionGrid<Card>(
            cards(0, 24), 240, std::nullopt, 10, 12,
            declarative::Binding<CollectionGridLayout>::constant(CollectionGridLayout::grid),
            c.withLoad ? loads.action() : CollectionGridLoader::LoadMore{}, c.indicator, std::nullopt,
            [offset](double y) { *offset = y; }, 0, 0, probes(mounted))));
        for (int i = 0; i < 30; ++i)
            shown.notch();
        EXPECT_EQ(*loads.calls, c.withLoad ? 1 : 0) << c.name << ": the end of the reserve loads once";
        shown.advance(300ms);
        for (int i = 0; i < 3; ++i)
            shown.notch();
        EXPECT_NEAR(*offset, c.end, 0.5) << c.name;
    }
}

namespace {

// Pages of 24 cards, each taking a second, up to `total`; every call is counted, and a load asked for while
// another runs returns at once (the grid's own first load and the data source's meet so).
class RecordingSource final : public PaginatedDataSource<Card> {
public:
    explicit RecordingSource(std::size_t total) : total_(total) {}
    std::vector<Card> items() const override { return items_; }
    bool isLoading() const override { return loading_; }
    bool hasMoreData() const override { return items_.size() < total_; }
    core::Task<void> loadInitialData() override {
        ++initialCalls;
        return load();
    }
    core::Task<void> loadMore() override {
        ++moreCalls;
        return load();
    }
    core::Task<void> refresh() override {
        ++refreshCalls;
        return load();
    }
    int initialCalls = 0, moreCalls = 0, refreshCalls = 0, pages = 0;

private:
    core::Task<void> load() {
        if (loading_ || !hasMoreData())
            co_return;
        loading_ = true;
        objectWillChange.send(platform::reactive::Void{});
        try {
            co_await core::sleepFor(1000ms);
        } catch (const core::CancellationError&) {
            loading_ = false;
            objectWillChange.send(platform::reactive::Void{});
            throw;
        }
        auto page = cards(items_.size(), std::min<std::size_t>(24, total_ - items_.size()));
        objectWillChange.send(platform::reactive::Void{});
        items_.insert(items_.end(), page.begin(), page.end());
        loading_ = false;
        ++pages;
    }
    std::vector<Card> items_;
    std::size_t total_;
    bool loading_ = false;
};

AnyView paginated(std::shared_ptr<RecordingSource> source, Mounted mounted,
                  std::optional<std::string> title = "Nothing",
                  std::optional<std::string> actionTitle = std::nullopt, std::function<void()> action = {}) {
    return AnyView(PaginatedCollectionGrid<RecordingSource>(
        std::move(source), 240, std::nullopt, 10, 12,
        declarative::Binding<CollectionGridLayout>::constant(CollectionGridLayout::grid), true, "tray",
        std::move(title), "No cards here.", std::move(actionTitle), std::move(action), std::nullopt, {}, 0, 0,
        probes(std::move(mounted))));
}

} // namespace

TEST(PaginatedGridInWindow, ScrollingToTheEndLoadsOnceAndAgainAfterTheNewPage) {
    auto source = std::make_shared<RecordingSource>(1000);
    auto mounted = std::make_shared<std::set<std::string>>();
    Shown shown(paginated(source, mounted));
    shown.advance(1200ms);
    EXPECT_EQ(source->initialCalls, 1);
    EXPECT_EQ(source->pages, 1) << "the first load and the grid's own meet in one page";
    const int before = source->moreCalls;
    // Down to the end of 24 cards (two chunks) and the reserve: one load, the row shown while
    // it runs.
    int notches = 0;
    while (source->moreCalls == before && notches++ < 60)
        shown.notch();
    EXPECT_EQ(source->moreCalls, before + 1);
    EXPECT_TRUE(shown.shows("Loading more..."));
    shown.notch();
    shown.notch();
    EXPECT_EQ(source->moreCalls, before + 1) << "no second load while one runs";
    shown.advance(1200ms);
    EXPECT_EQ(source->pages, 2);
    EXPECT_FALSE(shown.shows("Loading more..."));
    // The new page's end: one more load on the way there.
    notches = 0;
    while (source->moreCalls == before + 1 && notches++ < 80)
        shown.notch();
    EXPECT_EQ(source->moreCalls, before + 2);
    shown.advance(1200ms);
    EXPECT_EQ(source->pages, 3);
    EXPECT_EQ(source->initialCalls, 1);
    EXPECT_EQ(source->refreshCalls, 0);
}

TEST(PaginatedGridInWindow, TheFirstLoadRunsOncePerIdentityEvenWhenCancelled) {
    auto source = std::make_shared<RecordingSource>(1000);
    auto mounted = std::make_shared<std::set<std::string>>();
    Shown shown(paginated(source, mounted));
    EXPECT_EQ(source->initialCalls, 1);
    // The window loses the grid during the first load (its task is cancelled) and gets it back.
    shown.window->setContentView(nullptr);
    shown.update();
    shown.window->setContentView(shown.hosting);
    shown.update();
    shown.advance(1200ms);
    EXPECT_EQ(source->initialCalls, 1);
    EXPECT_EQ(source->refreshCalls, 0);
}

TEST(PaginatedGridInWindow, AnEmptySourceShowsTheEmptyStateOnceAsked) {
    auto pressed = std::make_shared<int>(0);
    struct Case {
        std::string name;
        std::optional<std::string> title;
        std::optional<std::string> actionTitle;
        bool withAction;
        bool emptyState;
        bool button;
    };
    const Case cases[] = {{"all texts, button", "Nothing", "Retry", true, true, true},
                          {"no action", "Nothing", "Retry", false, true, false},
                          {"no action title", "Nothing", std::nullopt, true, true, false},
                          {"no title: the empty grid", std::nullopt, "Retry", true, false, false}};
    for (const auto& c : cases) {
        auto source = std::make_shared<RecordingSource>(0);
        auto mounted = std::make_shared<std::set<std::string>>();
        std::function<void()> action;
        if (c.withAction)
            action = [pressed] { ++*pressed; };
        Shown shown(paginated(source, mounted, c.title, c.actionTitle, action));
        shown.advance(100ms);
        EXPECT_EQ(source->initialCalls, 1) << c.name;
        EXPECT_EQ(shown.shows("No cards here."), c.emptyState) << c.name;
        EXPECT_EQ(shown.shows("Retry"), c.button) << c.name;
    }
}

namespace {

// A card that counts its copies, so a test sees which items the grid copied.
struct CountedCard {
    std::string id;
    std::shared_ptr<int> copies;
    CountedCard(std::string id_, std::shared_ptr<int> copies_) : id(std::move(id_)), copies(std::move(copies_)) {}
    CountedCard(const CountedCard& other) : id(other.id), copies(other.copies) { ++*copies; }
    CountedCard& operator=(const CountedCard& other) {
        id = other.id;
        copies = other.copies;
        ++*copies;
        return *this;
    }
    CountedCard(CountedCard&&) = default;
    CountedCard& operator=(CountedCard&&) = default;
};

// Pages the test publishes itself (the loads do nothing), the items shared as the browse source
// shares them.
template <class Item> class PublishedPages : public PaginatedDataSource<Item> {
public:
    std::vector<Item> items() const override { return *items_; }
    std::shared_ptr<const std::vector<Item>> sharedItems() const override { return items_; }
    bool isLoading() const override { return false; }
    bool hasMoreData() const override { return true; }
    core::Task<void> loadInitialData() override { co_return; }
    core::Task<void> loadMore() override { co_return; }
    core::Task<void> refresh() override { co_return; }

protected:
    void publish(std::vector<Item> next) {
        this->objectWillChange.send(platform::reactive::Void{});
        items_ = std::make_shared<const std::vector<Item>>(std::move(next));
    }
    std::shared_ptr<const std::vector<Item>> items_ = std::make_shared<const std::vector<Item>>();
};

class SharedPages final : public PublishedPages<CountedCard> {
public:
    std::shared_ptr<int> copies = std::make_shared<int>(0);
    void append(std::size_t count) {
        std::vector<CountedCard> next;
        next.reserve(items_->size() + count);
        for (const auto& card : *items_)
            next.emplace_back(card.id, card.copies);
        for (std::size_t i = items_->size(), end = items_->size() + count; i < end; ++i)
            next.emplace_back("card-" + std::to_string(i), copies);
        publish(std::move(next));
    }
};

// How often each card appeared, by identifier.
using Appearances = std::shared_ptr<std::map<std::string, int>>;

// The paginated grid over `source` (240-point columns, chunks of 12), its cards counting their
// appearances.
AnyView countedGrid(std::shared_ptr<SharedPages> source, CollectionGridLayout layout, Appearances appeared) {
    auto card = [appeared](const CountedCard& item) {
        auto seen = appeared;
        auto name = item.id;
        return AnyView(declarative::Color::gray()).onAppear([seen, name] { ++(*seen)[name]; });
    };
    return AnyView(PaginatedCollectionGrid<SharedPages>(
        std::move(source), 240, std::nullopt, 10, 12, declarative::Binding<CollectionGridLayout>::constant(layout),
        true, "tray", "Nothing", "No cards here.", std::nullopt, {}, std::nullopt, {}, 0, 0, card));
}

} // namespace

TEST(PaginatedGridInWindow, AnAppendedPageKeepsTheCardsShownAndCopiesNoItem) {
    // Two chunks of 12 cards in view (the second one the last, which measures the end for the
    // loader), then a page appended after them: the cards shown stay (no card appears twice) and
    // the grid takes the shared items without copying one.
    auto source = std::make_shared<SharedPages>();
    source->append(24);
    auto appeared = std::make_shared<std::map<std::string, int>>();
    Shown shown(countedGrid(source, CollectionGridLayout::grid, appeared));
    shown.advance(100ms);
    ASSERT_EQ(appeared->size(), 24u);
    const auto nodesMade = shown.hosting->graph().statistics().nodesMade;
    *source->copies = 0;
    source->append(24);
    shown.advance(100ms);
    EXPECT_EQ(*source->copies, 0) << "the grid copied items it was handed";
    EXPECT_EQ(appeared->size(), 24u) << "cards of the page below the view were built";
    for (const auto& [name, times] : *appeared)
        EXPECT_EQ(times, 1) << name << " was built again";
    // The new cards below the view are not built; the last chunk's background changes kind.
    EXPECT_LT(shown.hosting->graph().statistics().nodesMade - nodesMade, 20u);
}

TEST(PaginatedGridInWindow, APageLandingInViewBuildsTheCardsThatShowFirst) {
    // Two chunks of 12 cards (3 columns) scrolled to their end, then a page of 12 appended: its
    // chunk comes into view at the bottom. The turn it lands in builds only the cards of its
    // first row, which show; the rows below follow a row a turn, and no card is built twice.
    for (const auto layout : {CollectionGridLayout::grid, CollectionGridLayout::masonry}) {
        const std::string name = layout == CollectionGridLayout::grid ? "grid" : "masonry";
        auto source = std::make_shared<SharedPages>();
        source->append(24);
        auto appeared = std::make_shared<std::map<std::string, int>>();
        Shown shown(countedGrid(source, layout, appeared));
        auto newCards = [&] {
            std::set<int> out;
            for (const auto& [id, times] : *appeared)
                if (const int i = std::stoi(id.substr(5)); i >= 24)
                    out.insert(i);
            return out;
        };
        shown.advance(100ms);
        platform::ui::Event e;
        e.type = platform::ui::Event::Type::scrollWheel;
        e.locationInWindow = {Shown::width / 2, Shown::height / 2};
        e.scrollingDeltaY = -1e6;
        shown.window->sendEvent(e);
        shown.advance(300ms);
        source->append(12);
        core::MainExecutor::shared().runUntilIdle();
        shown.hosting->updateNow();
        EXPECT_EQ(newCards(), (std::set<int>{24, 25, 26})) << name << ": the turn the page lands in";
        shown.advance(100ms);
        EXPECT_EQ(newCards().size(), 12u) << name << ": the rows below, on the turns after";
        for (const auto& [id, times] : *appeared)
            EXPECT_EQ(times, 1) << name << ": " << id << " was built again";
    }
}

namespace {

// A titled card, equal by value, in pages the test appends or edits.
struct TitledCard {
    std::string id;
    std::string title;
    bool operator==(const TitledCard&) const = default;
};

class TitledPages final : public PublishedPages<TitledCard> {
public:
    // What the grid's owner names as its card builder's other input (none when empty).
    std::string key = "cards";
    // A new list: the items kept (copied as a data source's new page copies them), `count` more
    // after them, and the item at `retitled` (when given) with a new title.
    void append(std::size_t count, std::optional<std::size_t> retitled = std::nullopt) {
        auto next = *items_;
        for (std::size_t i = next.size(), end = next.size() + count; i < end; ++i)
            next.push_back({"card-" + std::to_string(i), "Card " + std::to_string(i)});
        if (retitled)
            next[*retitled].title += " (edited)";
        publish(std::move(next));
    }
};

// How often each card's body ran, by identifier.
using Evaluations = std::shared_ptr<std::map<std::string, int>>;

struct EvaluatedCard : declarative::View<EvaluatedCard> {
    TitledCard card;
    Evaluations evaluations;
    AnyView body() const {
        ++(*evaluations)[card.id];
        return AnyView(declarative::Text(card.title));
    }
};

// The paginated grid over the pages (240-point columns, chunks of 12), under the key the pages
// name: the owner's body reads the key again at each change.
struct KeyedGrid : declarative::View<KeyedGrid> {
    declarative::ObservedObject<TitledPages> pages;
    Evaluations evaluations;
    AnyView body() const {
        auto counted = evaluations;
        auto card = [counted](const TitledCard& item) { return AnyView(EvaluatedCard{{}, item, counted}); };
        auto source = pages.object();
        PaginatedCollectionGrid<TitledPages> grid(
            source, 240, std::nullopt, 10, 12,
            declarative::Binding<CollectionGridLayout>::constant(CollectionGridLayout::grid), true, "tray",
            "Nothing", "No cards here.", std::nullopt, {}, std::nullopt, {}, 0, 0, card);
        return AnyView(grid.withCardsKey(source->key.empty() ? declarative::IdentityValue()
                                                             : declarative::IdentityValue(source->key)));
    }
};

} // namespace

TEST(PaginatedGridInWindow, BuiltCardsAreEvaluatedAgainOnlyWhenTheirItemOrTheBuilderKeyChanges) {
    // Two chunks of 12 cards in view, then a page appended after them with one change besides:
    // the cards whose item and key stay are not evaluated again; an edited item's chunk, a new
    // key or no key at all evaluates the chunk's cards again, and what shows is the new item.
    struct Case {
        std::string name;
        std::optional<std::size_t> retitled;
        std::string keyAfter;
        std::set<std::string> evaluatedAgain; // among card-0 ... card-23
    };
    std::set<std::string> secondChunk, all;
    for (int i = 0; i < 24; ++i) {
        all.insert("card-" + std::to_string(i));
        if (i >= 12)
            secondChunk.insert("card-" + std::to_string(i));
    }
    const Case cases[] = {
        {"a page appended", std::nullopt, "cards", {}},
        {"card 13 edited", 13, "cards", secondChunk},
        {"a new key", std::nullopt, "other cards", all},
        {"no key", std::nullopt, "", all},
    };
    for (const auto& c : cases) {
        auto pages = std::make_shared<TitledPages>();
        pages->append(24);
        auto evaluations = std::make_shared<std::map<std::string, int>>();
        Shown shown(AnyView(KeyedGrid{{}, pages, evaluations}));
        shown.advance(100ms);
        ASSERT_EQ(evaluations->size(), 24u) << c.name;
        const auto before = *evaluations;
        pages->key = c.keyAfter;
        pages->append(24, c.retitled);
        shown.advance(100ms);
        std::set<std::string> again;
        for (const auto& [id, times] : *evaluations)
            if (before.contains(id) && times > before.at(id))
                again.insert(id);
        EXPECT_EQ(again, c.evaluatedAgain) << c.name;
        EXPECT_EQ(shown.shows("Card 13 (edited)"), c.retitled.has_value()) << c.name;
        EXPECT_TRUE(shown.shows("Card 12")) << c.name;
    }
}

TEST(PaginatedGridRules, WhenTheEmptyStateStandsInForTheGrid) {
    const PaginatedEmptyState full{"tray", "Nothing", "No cards.", std::nullopt, {}};
    struct Case {
        std::string name;
        bool itemsEmpty, isLoading, started;
        PaginatedEmptyState state;
        bool shows;
    };
    const Case cases[] = {
        {"empty, idle, asked, all texts", true, false, true, full, true},
        {"before the first load", true, false, false, full, false},
        {"while loading", true, true, true, full, false},
        {"with items", false, false, true, full, false},
        {"no icon", true, false, true, {std::nullopt, "Nothing", "No cards.", std::nullopt, {}}, false},
        {"no title", true, false, true, {"tray", std::nullopt, "No cards.", std::nullopt, {}}, false},
        {"no message", true, false, true, {"tray", "Nothing", std::nullopt, std::nullopt, {}}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(showsPaginatedEmptyState(c.itemsEmpty, c.isLoading, c.started, c.state), c.shows) << c.name;
}
