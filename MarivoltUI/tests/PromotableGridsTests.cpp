// The promotable grids in a real offscreen window on the manual clock: the paginated one draws
// what the plain paginated grid draws, shares the caller's arrangement binding, keeps the host
// to the card area (not the header, not the loading row), and every flavour's cards hand their
// own payloads to the promoted copy, to taps and to menus; the layout flavour lays all its items
// out in one chunk layout.

#include "MarivoltUI/Promotion/PromotableCollectionGridContent.hpp"
#include "MarivoltUI/Promotion/PromotableCollectionLayout.hpp"
#include "MarivoltUI/Promotion/PromotablePaginatedCollectionGrid.hpp"

#include "Platform/core/Clock.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/foundation/Process.hpp"
#include "Platform/ui/Accessibility.hpp"
#include "Platform/ui/Renderer.hpp"
#include "Platform/ui/Window.hpp"

#include <gtest/gtest.h>

#include <filesystem>

using namespace marivolt;
using namespace std::chrono_literals;
namespace core = platform::core;
namespace declarative = platform::declarative;
namespace reactive = platform::reactive;
namespace ui = platform::ui;
using declarative::AnyView;
using platform::graphics::Point;
using platform::graphics::Rect;
using Type = ui::Event::Type;

namespace {

// An item's two fields both derive from one index, so item 4 is {"item-4", 4}. Tests depend on the
// five-character "item-" prefix: substr(5) on an id gives back the number that cardFace and
// payloadOf work from.
struct Item {
    std::string id;
    int number = 0;
};

// `first` continues the numbering across pages: items(12, 12) yields item-12 to item-23, so ids
// stay unique as a source grows. A count of zero gives an empty vector.
std::vector<Item> items(int count, int first = 0) {
    std::vector<Item> out;
    for (int i = first; i < first + count; ++i)
        out.push_back({"item-" + std::to_string(i), i});
    return out;
}

// Pages of `pageSize` items out of `total`, each load at once.
class Pages final : public PaginatedDataSource<Item> {
public:
    // Preloaded items are in place before any grid asks, which makes loadInitialData() a no-op for
    // them. The `::` in `::items` is needed because the member items() hides the free function of
    // that name.
    Pages(int total, int pageSize, int preloaded, std::chrono::milliseconds delay = 0ms)
        : total_(total), pageSize_(pageSize), delay_(delay), items_(::items(preloaded)) {}
    std::vector<Item> items() const override { return items_; }
    bool isLoading() const override { return loading_; }
    // Compares what is loaded with the fixed total: 30 of 60 has more, 30 of 30 and 0 of 0 do not.
    bool hasMoreData() const override { return int(items_.size()) < total_; }
    // Appends only to an empty source, so a repeated call cannot add a second first page.
    core::Task<void> loadInitialData() override {
        if (items_.empty())
            append();
        co_return;
    }
    // Without a delay the page is appended at once and isLoading() never reads true. With one, the
    // coroutine stays suspended until the clock has moved far enough, which gives a test time to
    // look at the loading state.
    core::Task<void> loadMore() override {
        if (delay_ > 0ms) {
            loading_ = true;
            // Sent after the flag is set, so an observer that looks again finds isLoading() true.
            // The return to false has no message of its own; it travels with the one append()
            // sends when it adds items.
            objectWillChange.send(reactive::Void{});
            co_await core::sleepFor(delay_);
            loading_ = false;
        }
        append();
    }
    core::Task<void> refresh() override { co_return; }
    int loaded() const { return int(items_.size()); }

private:
    // Adds the next page, cut to what is left: with 60 in total, 12 per page and 12 loaded, it
    // adds items 12 to 23. When nothing is left it returns before announcing a change.
    void append() {
        const int count = std::min(pageSize_, total_ - int(items_.size()));
        if (count <= 0)
            return;
        // Announced before the vector changes, as the name objectWillChange promises.
        objectWillChange.send(reactive::Void{});
        // The range is built once, before the first push_back, so the growing size does not shift
        // the numbering.
        for (auto& item : ::items(count, int(items_.size())))
            items_.push_back(item);
    }
    int total_, pageSize_;
    std::chrono::milliseconds delay_;
    bool loading_ = false;
    std::vector<Item> items_;
};

// A card of its own colour, so a misplaced or missing card shows.
AnyView cardFace(const Item& item) {
    // The products wrap at 256: item 7 has red 259 % 256 = 3. Since 37 and 91 are odd, colours
    // repeat only after 256 items, far more than any test here shows.
    return AnyView(
        declarative::Color::sRGB((item.number * 37 % 256) / 255.0, (item.number * 91 % 256) / 255.0, 0.5));
}

// One log is shared through a shared_ptr by the test and the closures given to the grids, so what
// a callback records is visible to the test at once.
struct Log {
    std::vector<std::string> promoted; // payloads of the copies built
    std::vector<std::string> taps;
    std::vector<std::string> menus;
};

using Functions = PromotableGridFunctions<Item, std::string, std::string>;

// Records the payload each time the grid asks for a copy's content. The same payload may therefore
// appear several times, which is why tests look at back() and not at the whole list.
Functions::PromotedContent copies(std::shared_ptr<Log> log) {
    return [log](const std::string& payload, const Rect&, const std::optional<Point>&, bool) {
        log->promoted.push_back(payload);
        return AnyView(declarative::Color::black());
    };
}
std::string idOf(const Item& item) {
    return item.id;
}
// Deliberately unlike the id ("payload-4" against "item-4"), so a grid that handed out ids in
// place of payloads would fail the checks.
std::string payloadOf(const Item& item) {
    return "payload-" + std::to_string(item.number);
}

// The caller's side of the grid: its arrangement and whether promotion is on. Both are published,
// so a screen observing the model is rebuilt when a test sets either.
struct Model : reactive::ObservableObject {
    reactive::Published<CollectionGridLayout> layout{*this, CollectionGridLayout::masonry};
    reactive::Published<bool> enabled{*this, true};
};

// Reads and writes go straight to the model, with no copy of the value in between. Both closures
// hold the shared_ptr, so the binding keeps the model alive.
declarative::Binding<CollectionGridLayout> layoutBinding(const std::shared_ptr<Model>& model) {
    return declarative::Binding<CollectionGridLayout>::make(
        [model] { return model->layout.get(); },
        [model](const CollectionGridLayout& value) { model->layout.set(value); });
}

// Exactly 60 points high at any width; the test of the host's area counts on that for its limit
// and for a pointer position inside the header.
AnyView header() {
    return AnyView(declarative::Color::sRGB(0.2, 0.6, 0.2))
        .frame(
            declarative::FlexibleFrame{.maxWidth = declarative::infinity, .minHeight = 60, .maxHeight = 60});
}

// Both paginated grids with the same values; `promotable` picks the wrapper.
struct PaginatedScreen : declarative::View<PaginatedScreen> {
    // Being an observed object, the model causes body() to run again after a change, which is how
    // a new `enabled` value reaches the grid. The leading {} where tests build this struct
    // initialises its View base.
    declarative::ObservedObject<Model> model;
    std::shared_ptr<Pages> pages;
    std::shared_ptr<Log> log;
    bool promotable = true;
    bool withHeader = true;
    AnyView body() const {
        // A local copy of the pointer, so the callbacks below own the log themselves and do not
        // depend on this view value staying alive.
        auto seen = log;
        std::optional<AnyView> head = withHeader ? std::optional(header()) : std::nullopt;
        // The arguments shared by the two branches must stay identical, or the picture comparison
        // would report a difference that has nothing to do with promotion.
        if (!promotable)
            return AnyView(PaginatedCollectionGrid<Pages>(
                pages, 240, std::nullopt, 10, 12, layoutBinding(model.object()), true, "magnifyingglass",
                "Nothing", "No items here.", std::nullopt, {}, head, {}, 10, 20, cardFace));
        return AnyView(PromotablePaginatedCollectionGrid<Pages, std::string, std::string>(
            pages, 240, std::nullopt, 10, 12, layoutBinding(model.object()), true, "magnifyingglass",
            "Nothing", "No items here.", std::nullopt, {}, head, {}, 10, 20, model->enabled.get(),
            "BrowseGrid", false, idOf, payloadOf,
            [seen](const std::string& payload) { seen->taps.push_back(payload); },
            [seen](const std::string& payload) -> std::shared_ptr<ui::Menu> {
                // The request is recorded and no menu is supplied, so a test sees which card was
                // asked and nothing more.
                seen->menus.push_back(payload);
                return nullptr;
            },
            cardFace, copies(seen)));
    }
};

// Hosts a view in a window and drives it by hand: events, executor and clock move only when a test
// calls for it. It keeps a reference to the clock, which must outlive it; the fixture's clock
// does, since tests hold Shown as a local.
struct Shown {
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<declarative::HostingView> hosting;
    core::ManualClock& clock;

    Shown(AnyView root, core::ManualClock& manual, double width = 800, double height = 600) : clock(manual) {
        window = ui::Window::make(Rect(0, 0, width, height));
        hosting = std::make_shared<declarative::HostingView>(std::move(root));
        hosting->setFrame(Rect(0, 0, width, height));
        window->setContentView(hosting);
        // The view has its frame and its window by now, so the first pass already lays out at the
        // final size.
        update();
    }
    // Lets timed work run for 500 ms of manual time while the window still exists, then closes it
    // and drains whatever the closing queued, so nothing is carried into the next test.
    ~Shown() {
        pass(500ms);
        window->close();
        core::MainExecutor::shared().runUntilIdle();
    }
    // Tasks can change the views and a view update can queue new tasks, so the two alternate. Four
    // rounds bound the work; the clock does not move here, so a pending delay stays pending.
    void update() {
        for (int i = 0; i < 4; ++i) {
            core::MainExecutor::shared().runUntilIdle();
            hosting->updateNow();
        }
    }
    // Moves time in 20 ms steps with an update after each, so a timer started in one step can fire
    // in a later one. A duration that is no multiple of 20 is rounded up: 50 ms advances 60.
    void pass(std::chrono::milliseconds by) {
        for (auto step = 0ms; step < by; step += 20ms) {
            clock.advance(20ms);
            update();
        }
    }
    // Coordinates are in the window, with y growing downwards from the top. The update means the
    // event's effects have settled when this returns.
    void send(Type type, double x, double y) {
        ui::Event e;
        e.type = type;
        e.locationInWindow = {x, y};
        e.clickCount = 1;
        window->sendEvent(e);
        update();
    }
    // One pixel per point on white, so parts the grid leaves transparent compare as the same
    // ground.
    platform::graphics::Image picture() {
        return ui::Renderer::renderToImage(*hosting, 1, platform::graphics::Color::white());
    }
    // Depth first, the view itself included; null when the tree has no tracking view, as with a
    // disabled grid.
    static CardPromotionTrackingNSView* findTracking(ui::View& view) {
        if (auto* found = dynamic_cast<CardPromotionTrackingNSView*>(&view))
            return found;
        for (const auto& child : view.subviews())
            if (auto* found = findTracking(*child))
                return found;
        return nullptr;
    }
    // Searches anew on each call and returns a pointer the caller does not own. Fetch it again
    // after an update that may have rebuilt the views.
    CardPromotionTrackingNSView* tracking() { return findTracking(*window->contentView()); }
};

class PromotableGrids : public ::testing::Test {
protected:
    // Declared before `scoped`, and members are destroyed in reverse order, so the default-clock
    // scope ends while the clock it refers to still exists.
    core::ManualClock clock;
    core::ScopedDefaultClock scoped{clock};
    std::shared_ptr<Model> model = std::make_shared<Model>();
    std::shared_ptr<Log> log = std::make_shared<Log>();
    // Runs before the fixture's members are destroyed, so leftover tasks can still use the clock,
    // the model and the log.
    void TearDown() override { core::MainExecutor::shared().runUntilIdle(); }
};

TEST_F(PromotableGrids, ThePaginatedGridDrawsWhatThePlainGridDraws) {
    const struct {
        const char* what;
        int preloaded;
        int total;
        bool withHeader;
    } cases[] = {{"a page below a header", 30, 60, true},
                 {"the last page, no header", 30, 30, false},
                 {"the empty state below the header", 0, 0, true}};
    for (const auto& c : cases) {
        // Each grid gets its own source, so a page loaded by one cannot change what the other
        // draws. The model is shared, which keeps the arrangement equal.
        auto plainPages = std::make_shared<Pages>(c.total, 12, c.preloaded);
        auto promotablePages = std::make_shared<Pages>(c.total, 12, c.preloaded);
        Shown plain(AnyView(PaginatedScreen{{}, model, plainPages, log, false, c.withHeader}), clock);
        Shown promotable(AnyView(PaginatedScreen{{}, model, promotablePages, log, true, c.withHeader}),
                         clock);
        const auto a = plain.picture(), b = promotable.picture();
        EXPECT_TRUE(a == b) << c.what;
        // The case with no items is compared by picture alone, as it has no cards to track.
        if (c.preloaded > 0) {
            EXPECT_NE(promotable.tracking(), nullptr) << c.what;
        }
    }
}

TEST_F(PromotableGrids, TheArrangementBindingWorksBothWays) {
    auto pages = std::make_shared<Pages>(30, 12, 30);
    // This grid is never put in a window: the binding has to work by direct calls alone, in both
    // directions.
    PromotablePaginatedCollectionGrid<Pages, std::string, std::string> grid(
        pages, 240, std::nullopt, 10, 12, layoutBinding(model), true, {}, {}, {}, {}, {}, {}, {}, 0, 0, true,
        {}, false, idOf, payloadOf, {}, {}, cardFace, copies(log));
    grid.setLayout(CollectionGridLayout::grid);
    EXPECT_EQ(model->layout.get(), CollectionGridLayout::grid) << "the grid writes the caller's value";
    model->layout.set(CollectionGridLayout::masonry);
    EXPECT_EQ(grid.layoutValue(), CollectionGridLayout::masonry);

    Shown shown(AnyView(PaginatedScreen{{}, model, pages, log, true, false}), clock);
    ASSERT_NE(shown.tracking(), nullptr);
    // Held as a copy, so the masonry frame survives the update that lays the same card out in
    // rows.
    const auto masonry = shown.tracking()->inputs().frames.at(0).second;
    model->layout.set(CollectionGridLayout::grid);
    shown.update();
    const auto rows = shown.tracking()->inputs().frames.at(0).second;
    EXPECT_GT(masonry.size.height, rows.size.height) << "the first masonry tile is the tall one";
}

// The platform view labelled `label`, if any.
ui::View* labelled(ui::View& view, const std::string& label) {
    // The label must match in full; the search is depth first and the first match wins.
    if (const auto* element = ui::accessibilityElement(view); element && element->label == label)
        return &view;
    for (const auto& child : view.subviews())
        if (auto* found = labelled(*child, label))
            return found;
    return nullptr;
}

TEST_F(PromotableGrids, TheHostCoversTheCardsAloneInsideTheScrollView) {
    // The 400 ms delay is what makes the loading row observable: without it loadMore() appends in
    // one go and never reports that it is loading.
    auto pages = std::make_shared<Pages>(60, 12, 12, 400ms);
    Shown shown(AnyView(PaginatedScreen{{}, model, pages, log, true, true}), clock);
    auto* tracking = shown.tracking();
    ASSERT_NE(tracking, nullptr);
    const Rect area = tracking->convertRectToWindow(tracking->bounds());
    EXPECT_GE(area.minY(), 60) << "below the header";
    // The pointer over the header promotes nothing; over the first card it does.
    shown.send(Type::mouseMoved, 100, 30);
    EXPECT_TRUE(log->promoted.empty());
    shown.send(Type::mouseMoved, 100, 90);
    ASSERT_FALSE(log->promoted.empty());
    EXPECT_EQ(log->promoted.back(), "payload-0");
    // Takes the pointer away from the first card before the scrolling starts.
    shown.send(Type::mouseMoved, 790, 590);
    // Scrolled to the end, a load starts and its row shows below the cards, outside the host.
    ui::View* row = nullptr;
    // Small scroll steps, at most 60, ending as soon as the row exists. Only update() runs in
    // between, so the clock stands still and the load cannot finish before the row has been
    // examined.
    for (int i = 0; i < 60 && !row; ++i) {
        ui::Event e;
        e.type = Type::scrollWheel;
        e.locationInWindow = {400, 300};
        e.scrollingDeltaY = -1;
        shown.window->sendEvent(e);
        shown.update();
        row = labelled(*shown.window->contentView(), "Loading more...");
    }
    ASSERT_NE(row, nullptr) << "the loading row came on screen";
    // Looked up again because scrolling may have replaced the view found earlier.
    tracking = shown.tracking();
    ASSERT_NE(tracking, nullptr);
    const Rect host = tracking->convertRectToWindow(tracking->bounds());
    EXPECT_GE(row->convertRectToWindow(row->bounds()).minY(), host.maxY());
    // The tracking view covers the visible part only, and a card under the pointer there is
    // the one promoted.
    EXPECT_LE(tracking->bounds().height(), 600);
    const auto& [lastID, lastFrame] = tracking->inputs().frames.back();
    const Rect last = tracking->convertRectToWindow(lastFrame);
    // The cap at 500 keeps the pointer inside the 600-point window when the last card is partly
    // below it: a middle at 640 becomes 500.
    shown.send(Type::mouseMoved, last.midX(), std::min(last.midY(), 500.0));
    ASSERT_FALSE(log->promoted.empty());
    // Dropping "item-" leaves the number, so an id of "item-11" must have promoted "payload-11".
    EXPECT_EQ(log->promoted.back(), "payload-" + lastID.description().substr(5));
    // 600 ms outlasts the 400 ms delay, so the pending load completes: 12 preloaded items plus one
    // page of 12 make 24.
    shown.pass(600ms);
    EXPECT_EQ(pages->loaded(), 24) << "the next page arrived";
}

TEST_F(PromotableGrids, EveryFlavourHandsItsCardsOwnPayloads) {
    auto seen = log;
    auto tap = [seen](const std::string& payload) { seen->taps.push_back(payload); };
    auto menu = [seen](const std::string& payload) -> std::shared_ptr<ui::Menu> {
        seen->menus.push_back(payload);
        return nullptr;
    };
    const auto shownItems = items(8);
    // Each entry holds a function, not a finished view, so a flavour is built only when its turn
    // comes, after the log has been emptied. The captured references stay valid because the loop
    // runs within this test.
    const struct {
        const char* what;
        std::function<AnyView()> make;
    } flavours[] = {
        {"layout",
         [&] {
             return AnyView(
                 PromotableCollectionLayout<Item, std::string, std::string>{{},
                                                                            shownItems,
                                                                            240,
                                                                            10,
                                                                            CollectionGridLayout::grid,
                                                                            true,
                                                                            "Related",
                                                                            false,
                                                                            idOf,
                                                                            payloadOf,
                                                                            tap,
                                                                            menu,
                                                                            cardFace,
                                                                            copies(seen)});
         }},
        {"grid content",
         [&] {
             return AnyView(PromotableCollectionGridContent<Item, std::string, std::string>(
                 shownItems, 800, 240, std::nullopt, 10, 6, CollectionGridLayout::grid, true, "Collection",
                 false, idOf, payloadOf, tap, menu, cardFace, copies(seen)));
         }},
        {"paginated grid",
         [&] {
             return AnyView(PromotablePaginatedCollectionGrid<Pages, std::string, std::string>(
                 std::make_shared<Pages>(8, 12, 8), 240, std::nullopt, 10, 12,
                 declarative::Binding<CollectionGridLayout>::constant(CollectionGridLayout::grid), true, {},
                 {}, {}, {}, {}, {}, {}, 0, 0, true, "BrowseGrid", false, idOf, payloadOf, tap, menu,
                 cardFace, copies(seen)));
         }},
    };
    for (const auto& flavour : flavours) {
        *log = {};
        // Top-leading alignment pins content shorter than the window to its corner. The log was
        // emptied in place just before, so the callbacks captured earlier still write to the
        // object checked below.
        Shown shown(flavour.make().frame(800, 600, declarative::Alignment::topLeading()), clock);
        auto* tracking = shown.tracking();
        ASSERT_NE(tracking, nullptr) << flavour.what;
        EXPECT_TRUE(tracking->inputs().interactionExclusionFrames.empty()) << flavour.what;
        // Guards the at(4) below. Three columns fit because 3 × 240 + 2 × 10 = 740 is within 800,
        // while a fourth would need 990.
        ASSERT_GE(tracking->inputs().frames.size(), 5u) << flavour.what;
        // The fifth card (the second row's second card in three columns).
        const Rect fifth = tracking->convertRectToWindow(tracking->inputs().frames.at(4).second);
        const double x = fifth.midX(), y = fifth.midY();
        // The hover comes first so that the card is already promoted when the clicks arrive at the
        // same point; menu and tap must then still carry that card's payload.
        shown.send(Type::mouseMoved, x, y);
        ASSERT_FALSE(log->promoted.empty()) << flavour.what;
        EXPECT_EQ(log->promoted.back(), "payload-4") << flavour.what;
        shown.send(Type::rightMouseDown, x, y);
        // Comparing the whole list also proves that the card was asked once and no other card was
        // asked.
        EXPECT_EQ(log->menus, std::vector<std::string>{"payload-4"}) << flavour.what;
        shown.send(Type::leftMouseDown, x, y);
        shown.send(Type::leftMouseUp, x, y);
        EXPECT_EQ(log->taps, std::vector<std::string>{"payload-4"}) << flavour.what;
    }
}

TEST_F(PromotableGrids, ADisabledGridPromotesNothing) {
    model->enabled.set(false);
    auto pages = std::make_shared<Pages>(12, 12, 12);
    Shown shown(AnyView(PaginatedScreen{{}, model, pages, log, true, false}), clock);
    // Disabling removes the tracking view altogether, and the pointer move that follows must leave
    // the log empty.
    EXPECT_EQ(shown.tracking(), nullptr);
    shown.send(Type::mouseMoved, 100, 40);
    EXPECT_TRUE(log->promoted.empty());
}

TEST_F(PromotableGrids, TheLayoutFlavourPlacesAllItsItemsInOneChunkLayout) {
    const auto shownItems = items(25);
    PromotableCollectionLayout<Item, std::string, std::string> layout{
        {},   shownItems,   240,      10,         CollectionGridLayout::masonry,
        true, std::nullopt, false,    idOf,       payloadOf,
        {},   {},           cardFace, copies(log)};
    EXPECT_EQ(layout.unified(), (UnifiedLayout{240, 10, 0, 20, CollectionGridLayout::masonry, false, 0}));
    // The scroll view is 800 wide, the same width given to unifiedItemFrames below; the two must
    // change together or the frames will not match.
    Shown shown(AnyView(declarative::ScrollView(AnyView(layout))), clock, 800, 600);
    auto* tracking = shown.tracking();
    ASSERT_NE(tracking, nullptr);
    std::map<std::string, Rect> placed;
    for (const auto& [id, rect] : tracking->inputs().frames)
        placed[id.description()] = rect;
    const auto expected = unifiedItemFrames(25, CollectionGridLayout::masonry, std::nullopt, 800, 240, 10);
    // Must hold before the loop, which indexes this vector by item number up to 24.
    ASSERT_EQ(expected.size(), 25u);
    // Cards beyond the visible part are not tracked; every tracked one sits where one layout puts it.
    ASSERT_GE(placed.size(), 6u);
    for (const auto& [id, rect] : placed) {
        // The index comes from the id, "item-17" giving 17, and not from the position in the
        // tracked list, which may leave cards out. The frames are then compared exactly, without a
        // tolerance.
        const int index = std::stoi(id.substr(5));
        EXPECT_EQ(rect, expected[std::size_t(index)]) << id;
    }
}

// The grid's name reaches the host: with the diagnostics switch on, the host's lines carry it.
TEST(PromotableGridName, NamesTheHostInTheDiagnostics) {
    using platform::foundation::Process;
    // A separate process is used so that the switches apply to the helper alone. It starts from
    // this process's environment, minus any inherited mode setting that could affect the result.
    auto environment = Process::currentEnvironment();
    environment.erase(MarivoltPerformanceIsolation::modeEnvironmentKey);
    environment[MarivoltPerformanceIsolation::cardPromotionDiagnosticsEnvironmentKey] = "1";
    // Qt's offscreen platform lets the helper open its window on a machine without a display.
    environment["QT_QPA_PLATFORM"] = "offscreen";
    Process::Configuration configuration;
    configuration.executable = std::filesystem::path(MARIVOLT_TEST_HELPER_DIR) / "promotable-grid";
    configuration.environment = environment;
    const auto result = Process::run(configuration);
    // Stops here if the helper failed, showing its error text, since searching the output of a
    // failed run would only mislead.
    ASSERT_TRUE(result.termination.succeeded()) << result.error;
    EXPECT_NE(result.output.find("copy payload of first"), std::string::npos) << result.output;
    EXPECT_NE(
        result.output.find("[CardPromotionDiagnostics] RelatedGrid hostResolution sources=2 active=first"),
        std::string::npos)
        << result.output;
}

} // namespace
