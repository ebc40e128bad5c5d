// The unified promotion host and its promoted layer in a real offscreen window on the manual
// clock, with synthesised pointer and wheel events: source updates only on visible membership
// changes, resolution (the later of two sources, non-finite anchors dropped, the visible part of
// an enclosing scroll view), disabling at rest and while scrolling, scrolling reported by the
// environment or by a descendant, removal mid-promotion, the copies' placement and order, taps
// and menus, and one pointer's road over a grid frame by frame.

#include "MarivoltUI/Promotion/CardPromotionUnifiedHost.hpp"

#include "MarivoltUI/Promotion/CardPromotionSources.hpp"
#include "Platform/core/Clock.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/foundation/Process.hpp"
#include "Platform/ui/Renderer.hpp"
#include "Platform/ui/Window.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <limits>

using namespace marivolt;
using namespace std::chrono_literals;
namespace core = platform::core;
namespace declarative = platform::declarative;
namespace reactive = platform::reactive;
namespace ui = platform::ui;
using declarative::AnyView;
using platform::graphics::Point;
using platform::graphics::Rect;
using platform::graphics::Rgba8;
using Type = ui::Event::Type;

namespace {

using Store = CardPromotionCoordinatorStore<std::string>;
using Key = CardPromotionPayloadPreferenceKey<std::string>;

CardPromotionID card(const std::string& name) {
    return CardPromotionID(name);
}

struct Placed {
    std::string name;
    Rect rect;
    bool operator==(const Placed&) const = default;
};

struct Model : reactive::ObservableObject {
    reactive::Published<bool> enabled{*this, true};
    reactive::Published<bool> environmentScrolling{*this, false};
    reactive::Published<bool> descendantScrolling{*this, false};
    reactive::Published<bool> showHost{*this, true};
    reactive::Published<bool> rightToLeft{*this, false};
    reactive::Published<bool> withTap{*this, true};
    reactive::Published<std::vector<Placed>> cards{
        *this, {{"A", Rect(10, 10, 100, 80)}, {"B", Rect(120, 10, 100, 80)}, {"C", Rect(230, 10, 100, 80)}}};
    // Entries published as they stand, after the cards (anchors in the window's coordinates).
    reactive::Published<std::vector<CardPromotionPayloadSource<std::string>>> raw{*this, {}};
};

struct Log {
    std::vector<std::string> taps;
    std::vector<std::string> pointer;
    std::vector<std::pair<std::string, Rect>> drawn; // the copies built by the last layer pass
    std::vector<std::string> seenAtTap;              // the coordinator's state when onTap ran
    std::vector<std::string> reasons;                // every publish request of the coordinator
};

const declarative::Color kRed = declarative::Color::sRGB(1, 0, 0);

declarative::Color copyColour(const std::string& payload) {
    return payload == "A" ? declarative::Color::sRGB(0, 0, 1) : declarative::Color::sRGB(0, 1, 0);
}

// The cards (red) at their places in a 400 x 300 host, optionally inside a scroll view below a
// spacer; the copies are blue (A) or green (others).
struct Screen : declarative::View<Screen> {
    declarative::ObservedObject<Model> model;
    std::shared_ptr<Log> log;
    std::shared_ptr<std::shared_ptr<Store>> store;
    double spacerAbove = -1; // < 0: no scroll view
    bool realScroll = false; // the scroll view (300 more below the host) tells the cards it scrolls
    AnyView body() const {
        std::vector<AnyView> layers;
        for (const auto& placed : model->cards.get())
            layers.push_back(
                cardPromotionSource(AnyView(kRed).frame(placed.rect.size.width, placed.rect.size.height),
                                    card(placed.name), placed.name)
                    .padding(declarative::EdgeInsets{placed.rect.origin.y, placed.rect.origin.x, 0, 0}));
        layers.push_back(
            AnyView(declarative::Color::clear())
                .frame(1, 1)
                .preference<Key>(model->raw.get())
                .preference<CardContainerIsScrollingPreferenceKey>(model->descendantScrolling.get()));
        AnyView grid = AnyView(declarative::ZStack(declarative::Alignment::topLeading(), layers))
                           .frame(400, 300, declarative::Alignment::topLeading());
        if (!model->showHost.get())
            return wrap(grid);
        auto seen = log;
        auto kept = store;
        CardPromotionUnifiedHostModifier<std::string, std::string> host;
        host.isEnabled = model->enabled.get();
        host.callbacks.promotedContent = [seen](const std::string& payload, const Rect& rect,
                                                const std::optional<Point>&, bool) {
            seen->drawn.emplace_back(payload, rect);
            return AnyView(copyColour(payload));
        };
        if (model->withTap.get())
            host.callbacks.onTap = [seen, kept](const std::string& payload) {
                const auto& coordinator = *(*kept)->coordinator;
                seen->seenAtTap.push_back(std::string(coordinator.activeID() ? "active" : "idle") + " " +
                                          std::to_string(coordinator.snapshot.get().rendered.size()));
                seen->taps.push_back(payload);
            };
        host.callbacks.onPointerLocationChanged = [seen](const std::optional<Point>& at) {
            seen->pointer.push_back(at ? "at" : "none");
        };
        host.callbacks.makeCoordinatorStore = [kept, seen] {
            *kept = std::make_shared<Store>();
            (*kept)->coordinator->setPublishObserver(
                [seen](const std::string& reason, bool) { seen->reasons.push_back(reason); });
            return *kept;
        };
        return wrap(grid.modifier(std::move(host)));
    }
    AnyView wrap(AnyView hosted) const {
        if (realScroll)
            return cardScrollHoverPause(AnyView(declarative::ScrollView(AnyView(
                declarative::VStack(declarative::HorizontalAlignment::leading, 0,
                                    {hosted, AnyView(declarative::Color::white()).frame(400, 300)})))));
        AnyView shown = hosted.environment<CardContainerIsScrollingKey>(model->environmentScrolling.get())
                            .environment<declarative::LayoutDirectionKey>(
                                model->rightToLeft.get() ? declarative::LayoutDirection::rightToLeft
                                                         : declarative::LayoutDirection::leftToRight);
        if (spacerAbove < 0)
            return shown;
        return AnyView(declarative::ScrollView(AnyView(
            declarative::VStack(declarative::HorizontalAlignment::leading, 0,
                                {AnyView(declarative::Color::white()).frame(400, spacerAbove), shown}))));
    }
};

class Host : public ::testing::Test {
protected:
    void SetUp() override { open(-1); }
    void open(double spacerAbove, bool realScroll = false) {
        core::MainExecutor::shared().runUntilIdle();
        window = ui::Window::make(Rect(0, 0, 400, 300));
        hosting = std::make_shared<declarative::HostingView>(
            AnyView(Screen{{}, model, log, store, spacerAbove, realScroll}));
        hosting->setFrame(Rect(0, 0, 400, 300));
        window->setContentView(hosting);
        update();
    }
    void TearDown() override {
        // A card still leaving keeps its coordinator until its removal delay has passed on this
        // clock: the delay passes here, so no task (and no coordinator) outlives the test.
        clock.advance(std::chrono::seconds(1));
        core::MainExecutor::shared().runUntilIdle();
        window->close();
        core::MainExecutor::shared().runUntilIdle();
    }
    // A new window, host and model; `prepare` sets the model up before the first pass.
    void reopen(double spacerAbove, const std::function<void(Model&)>& prepare = {},
                bool realScroll = false) {
        TearDown();
        model = std::make_shared<Model>();
        if (prepare)
            prepare(*model);
        log = std::make_shared<Log>();
        store = std::make_shared<std::shared_ptr<Store>>();
        open(spacerAbove, realScroll);
    }
    void update() {
        for (int i = 0; i < 3; ++i) {
            core::MainExecutor::shared().runUntilIdle();
            log->drawn.clear();
            hosting->updateNow();
        }
        core::MainExecutor::shared().runUntilIdle();
    }
    void pass(std::chrono::milliseconds by) {
        clock.advance(by);
        update();
    }
    void send(Type type, double x, double y) {
        ui::Event e;
        e.type = type;
        e.locationInWindow = {x, y};
        window->sendEvent(e);
        update();
    }
    void move(double x, double y) { send(Type::mouseMoved, x, y); }
    void click(double x, double y) {
        send(Type::leftMouseDown, x, y);
        send(Type::leftMouseUp, x, y);
    }
    CardPromotionCoordinator<std::string>* coordinator() { return (*store)->coordinator.get(); }
    static CardPromotionTrackingNSView* findTracking(ui::View& view) {
        if (auto* found = dynamic_cast<CardPromotionTrackingNSView*>(&view))
            return found;
        for (const auto& child : view.subviews())
            if (auto* found = findTracking(*child))
                return found;
        return nullptr;
    }
    CardPromotionTrackingNSView* tracking() { return findTracking(*window->contentView()); }
    std::vector<std::string> trackedIDs() {
        std::vector<std::string> ids;
        if (auto* view = tracking())
            for (const auto& [id, rect] : view->inputs().frames)
                ids.push_back(id.description());
        return ids;
    }
    std::vector<std::string> coordinatorIDs() {
        std::vector<std::string> ids;
        for (const auto& [id, source] : coordinator()->sources())
            ids.push_back(id.description());
        return ids;
    }
    long count(const std::string& prefix) const {
        return std::count_if(log->reasons.begin(), log->reasons.end(),
                             [&](const std::string& r) { return r.rfind(prefix, 0) == 0; });
    }
    std::vector<std::string> hidden() {
        std::vector<std::string> ids;
        for (const auto& entry : coordinator()->snapshot.get().rendered)
            ids.push_back(entry.id.description());
        return ids;
    }
    void notch(double x, double y) {
        ui::Event e;
        e.type = Type::scrollWheel;
        e.locationInWindow = {x, y};
        e.scrollingDeltaY = -1;
        window->sendEvent(e);
        update();
    }
    // Frames of 16 ms for `by`, each drawn; the colours seen at the spots, one entry per frame.
    std::vector<std::vector<Rgba8>> frames(std::chrono::milliseconds by, const std::vector<Point>& spots) {
        std::vector<std::vector<Rgba8>> seen;
        for (auto step = 0ms; step < by; step += 16ms) {
            pass(16ms);
            auto image = ui::Renderer::renderToImage(*hosting, 1, platform::graphics::Color::white());
            std::vector<Rgba8> row;
            for (const auto& spot : spots)
                row.push_back(image.pixel(int(spot.x), int(spot.y)));
            seen.push_back(row);
        }
        return seen;
    }
    Rgba8 pixel(double x, double y) {
        auto image = ui::Renderer::renderToImage(*hosting, 1, platform::graphics::Color::white());
        return image.pixel(int(x), int(y));
    }

    core::ManualClock clock;
    core::ScopedDefaultClock scoped{clock};
    std::shared_ptr<Model> model = std::make_shared<Model>();
    std::shared_ptr<Log> log = std::make_shared<Log>();
    std::shared_ptr<std::shared_ptr<Store>> store = std::make_shared<std::shared_ptr<Store>>();
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<declarative::HostingView> hosting;
};

const Rgba8 kRedPixel{255, 0, 0, 255};
const Rgba8 kBluePixel{0, 0, 255, 255};
const Rgba8 kGreenPixel{0, 255, 0, 255};

TEST_F(Host, SourceUpdatesFollowTheVisibleMembershipOnly) {
    // A host without sources still makes its coordinator and tells it once, on appearance.
    reopen(-1, [](Model& m) { m.cards.set({}); });
    ASSERT_TRUE(*store);
    EXPECT_EQ(log->reasons, std::vector<std::string>{"updateSources:appear"});
    EXPECT_TRUE(coordinator()->sources().empty());

    model->cards.set({{"A", Rect(10, 10, 100, 80)}});
    update();
    EXPECT_EQ(count("updateSources:membership"), 1);
    EXPECT_EQ(coordinatorIDs(), std::vector<std::string>{"A"});

    // Moving in place costs no coordinator call, yet the tracking view gets the new rectangle.
    model->cards.set({{"A", Rect(40, 30, 100, 80)}});
    update();
    EXPECT_EQ(count("updateSources:"), 2);
    ASSERT_NE(tracking(), nullptr);
    EXPECT_EQ(tracking()->inputs().frames.at(0).second, Rect(40, 30, 100, 80));
    EXPECT_EQ(coordinator()->sources().at(card("A")).frame, Rect(10, 10, 100, 80));
    // The live rectangle reaches the coordinator with the next hover.
    move(60, 50);
    EXPECT_EQ(coordinator()->sources().at(card("A")).frame, Rect(40, 30, 100, 80));
    EXPECT_EQ(count("updateSources:"), 2);
}

TEST_F(Host, ResolutionKeepsTheLaterSourceAndDropsNonFiniteOnes) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        const char* what;
        Rect rect;
        bool reaches;
    } cases[] = {
        {"finite, inside", Rect(150, 150, 50, 50), true},
        {"NaN width", Rect(150, 150, nan, 50), false},
        {"infinite x", Rect(-inf, 150, 50, 50), false},
        {"NaN y", Rect(150, nan, 50, 50), false},
        {"outside the host", Rect(500, 150, 50, 50), false},
        {"only touching the host's edge", Rect(400, 150, 50, 50), false},
    };
    for (const auto& c : cases) {
        model->raw.set({{card("X"), {c.rect}, "X"}});
        update();
        auto ids = trackedIDs();
        EXPECT_EQ(std::find(ids.begin(), ids.end(), "X") != ids.end(), c.reaches) << c.what;
        EXPECT_EQ(coordinator()->sources().contains(card("X")), c.reaches) << c.what;
    }
    // Two sources of one identifier: the later one in the list is the one resolved.
    model->raw.set({{card("A"), {Rect(300, 200, 40, 40)}, "A"}});
    update();
    ASSERT_NE(tracking(), nullptr);
    EXPECT_EQ(tracking()->inputs().frames.at(0).second, Rect(300, 200, 40, 40));
    move(310, 210);
    EXPECT_EQ(coordinator()->activeID(), card("A"));
    move(50, 50); // over the earlier A's place: no card there now
    pass(100ms);
    EXPECT_FALSE(coordinator()->activeID());
}

TEST_F(Host, TheVisibleRectangleIsTheHostClippedToItsScrollView) {
    const struct {
        const char* what;
        double spacerAbove;
        Rect bounds;
        std::vector<std::string> tracked;
    } cases[] = {
        {"no scroll view", -1, Rect(0, 0, 400, 300), {"A", "B", "C", "D"}},
        {"half below the fold", 150, Rect(0, 0, 400, 150), {"A", "B", "C"}},
        {"scrolled out of view", 600, Rect(0, 0, 0, 0), {}},
    };
    for (const auto& c : cases) {
        reopen(c.spacerAbove, [](Model& m) {
            m.cards.set({{"A", Rect(10, 10, 100, 80)},
                         {"B", Rect(120, 10, 100, 80)},
                         {"C", Rect(230, 10, 100, 80)},
                         {"D", Rect(10, 200, 100, 80)}}); // below the visible part but for no scroll view
        });
        ASSERT_NE(tracking(), nullptr) << c.what;
        EXPECT_EQ(tracking()->inputs().interactionBounds, c.bounds) << c.what;
        EXPECT_EQ(trackedIDs(), c.tracked) << c.what;
        EXPECT_EQ(coordinatorIDs(), c.tracked) << c.what;
    }
}

TEST_F(Host, DisablingEndsThePromotionAtRestButWaitsForScrollingToStop) {
    move(50, 50);
    EXPECT_EQ(coordinator()->activeID(), card("A"));
    model->enabled.set(false);
    update();
    EXPECT_EQ(count("beginExit:disabled"), 1);
    EXPECT_FALSE(coordinator()->activeID());
    EXPECT_EQ(hidden(), std::vector<std::string>{"A"}) << "the copy stays for its exit";
    EXPECT_EQ(pixel(50, 50), kBluePixel);
    EXPECT_EQ(tracking(), nullptr) << "a disabled host without an active card has no tracking view";
    pass(300ms);
    EXPECT_TRUE(hidden().empty());
    EXPECT_EQ(pixel(50, 50), kRedPixel);

    // While scrolling, disabling changes nothing at that moment.
    reopen(-1);
    move(50, 50);
    model->environmentScrolling.set(true);
    update();
    EXPECT_EQ(count("beginExit:scroll"), 1);
    model->enabled.set(false);
    update();
    EXPECT_EQ(count("beginExit:disabled"), 0);
    model->environmentScrolling.set(false);
    update();
    EXPECT_EQ(count("beginExit:disabled"), 0);
    pass(300ms);
    EXPECT_EQ(tracking(), nullptr);
}

TEST_F(Host, ScrollingReportedByADescendantActsAsTheEnvironmentsDoes) {
    for (bool descendant : {false, true}) {
        reopen(-1);
        move(50, 50);
        ASSERT_EQ(coordinator()->activeID(), card("A"));
        (descendant ? model->descendantScrolling : model->environmentScrolling).set(true);
        update();
        EXPECT_EQ(count("beginExit:scroll"), 1) << descendant;
        EXPECT_FALSE(coordinator()->activeID()) << descendant;
        ASSERT_NE(tracking(), nullptr);
        EXPECT_FALSE(tracking()->inputs().isEnabled) << descendant;
        move(160, 50); // over B while scrolling: ignored
        pass(300ms);
        EXPECT_FALSE(coordinator()->activeID()) << descendant;
        EXPECT_TRUE(hidden().empty()) << descendant;
        // Scrolling stops over a resting pointer: the hover comes back.
        (descendant ? model->descendantScrolling : model->environmentScrolling).set(false);
        update();
        move(161, 50);
        EXPECT_EQ(coordinator()->activeID(), card("B")) << descendant;
    }
}

TEST_F(Host, RemovingTheHostMidPromotionRestoresEveryCard) {
    move(50, 50);
    move(160, 50); // A exits, B active
    ASSERT_EQ(hidden(), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(pixel(50, 50), kBluePixel) << "A's copy over its cell";
    auto kept = *store;
    model->showHost.set(false);
    update();
    EXPECT_FALSE(kept->coordinator->activeID());
    EXPECT_TRUE(kept->coordinator->snapshot.get().rendered.empty());
    EXPECT_EQ(pixel(50, 50), kRedPixel);
    EXPECT_EQ(pixel(160, 50), kRedPixel);
    pass(300ms);
    EXPECT_TRUE(kept->coordinator->snapshot.get().rendered.empty());
}

TEST_F(Host, CopiesAreDrawnAtTheLiveRectangleActiveAboveExitingAndMirroredRightToLeft) {
    // Overlapping cards: B lies over A's right half. A exits beneath the active B.
    model->cards.set({{"A", Rect(10, 10, 100, 80)}, {"B", Rect(60, 10, 100, 80)}});
    update();
    move(30, 50);
    move(140, 50);
    ASSERT_EQ(hidden(), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(pixel(85, 50), kGreenPixel) << "the active copy above the exiting one";
    EXPECT_EQ(pixel(30, 50), kBluePixel);

    // A moved source is drawn at its new place without a new snapshot.
    model->cards.set({{"A", Rect(10, 110, 100, 80)}, {"B", Rect(60, 10, 100, 80)}});
    update();
    EXPECT_EQ(pixel(30, 150), kBluePixel);

    // Right to left: a card at x = 10, 100 wide, in a 400-wide host is centred at x = 340.
    reopen(-1);
    model->rightToLeft.set(true);
    update();
    move(50, 50);
    EXPECT_EQ(pixel(340, 50), kBluePixel);
    EXPECT_EQ(pixel(60, 50), (Rgba8{255, 255, 255, 255})) << "the cell itself is hidden where it lies";
    EXPECT_EQ((CardPromotionUnifiedRenderedLayer<std::string>::copyOrigin(
                  Rect(10, 10, 100, 80), 400, declarative::LayoutDirection::rightToLeft)),
              (Point{290, 10}));
    EXPECT_EQ((CardPromotionUnifiedRenderedLayer<std::string>::copyOrigin(
                  Rect(10, 10, 100, 80), 400, declarative::LayoutDirection::leftToRight)),
              (Point{10, 10}));
}

TEST_F(Host, ATapCancelsFirstAndWithoutOnTapTheClickReachesTheCard) {
    move(50, 50);
    pass(10ms);
    log->pointer.clear();
    click(50, 50);
    EXPECT_EQ(log->taps, std::vector<std::string>{"A"});
    EXPECT_EQ(log->seenAtTap, std::vector<std::string>{"idle 0"}) << "cancelled before onTap";
    ASSERT_FALSE(log->pointer.empty());
    EXPECT_EQ(log->pointer.front(), "none");
    EXPECT_TRUE(hidden().empty());

    // Without onTap the promotion carries on and nothing is tapped.
    reopen(-1);
    model->withTap.set(false);
    update();
    move(50, 50);
    click(50, 50);
    EXPECT_TRUE(log->taps.empty());
    EXPECT_EQ(coordinator()->activeID(), card("A"));
    ASSERT_NE(tracking(), nullptr);
    EXPECT_FALSE(tracking()->inputs().onTap) << "clicks pass through to the card";
}

TEST_F(Host, OnePointersRoadOverTheGrid) {
    reopen(
        0,
        [](Model& m) {
            m.cards.set({{"A", Rect(10, 10, 100, 280)}, {"B", Rect(120, 10, 100, 280)}});
        },
        true);
    const Point a{50, 150}, b{160, 150};
    std::vector<std::vector<Rgba8>> seen;
    auto record = [&](std::chrono::milliseconds by) {
        auto more = frames(by, {a, b});
        seen.insert(seen.end(), more.begin(), more.end());
        return more;
    };

    // Hover A: its copy over the hidden cell, the transform on one turn later.
    move(a.x, a.y);
    record(32ms);
    EXPECT_EQ(coordinator()->transformActiveID(), card("A"));
    EXPECT_EQ(pixel(a.x, a.y), kBluePixel);

    // Then B: A exits beneath B for 0.26 s.
    move(b.x, b.y);
    EXPECT_EQ(hidden(), (std::vector<std::string>{"A", "B"}));
    auto exitA = record(320ms);
    EXPECT_EQ(exitA.at(14)[0], kBluePixel) << "A's copy still drawn at 0.24 s";
    EXPECT_EQ(exitA.back()[0], kRedPixel) << "A's cell back after 0.26 s";
    EXPECT_EQ(exitA.back()[1], kGreenPixel);

    // Leave: the hover ends 0.06 s later, then B exits for 0.26 s.
    move(395, 150);
    auto leave = record(400ms);
    EXPECT_EQ(leave.at(1)[1], kGreenPixel) << "within the grace period";
    EXPECT_FALSE(coordinator()->activeID());
    EXPECT_EQ(leave.back()[1], kRedPixel);
    EXPECT_TRUE(hidden().empty());

    // Scroll over A: the promotion exits, tracking is off, and the hover comes back once
    // scrolling stops over the resting pointer.
    move(a.x, a.y);
    record(32ms);
    ASSERT_EQ(coordinator()->activeID(), card("A"));
    notch(a.x, a.y);
    EXPECT_FALSE(coordinator()->activeID());
    ASSERT_NE(tracking(), nullptr);
    EXPECT_FALSE(tracking()->inputs().isEnabled);
    record(700ms);
    EXPECT_TRUE(tracking()->inputs().isEnabled);
    EXPECT_EQ(coordinator()->activeID(), card("A")) << "hover back without a pointer move";

    // A tap: cancelled at once, then onTap.
    click(a.x, a.y);
    EXPECT_EQ(log->taps, std::vector<std::string>{"A"});
    EXPECT_EQ(log->seenAtTap, std::vector<std::string>{"idle 0"});
    record(32ms);

    // The cells were shown or hidden, never faded: every frame shows the cell, a copy, or white
    // (B's spot after the scroll moved the grid), nothing in between.
    for (std::size_t i = 0; i < seen.size(); ++i)
        for (const auto& colour : seen[i])
            EXPECT_TRUE(colour == kRedPixel || colour == kBluePixel || colour == kGreenPixel ||
                        colour == (Rgba8{255, 255, 255, 255}))
                << "frame " << i << ": " << int(colour.r) << "," << int(colour.g) << "," << int(colour.b);
}

TEST(CardPromotionRenderedLayer, AnExitingCardWithoutALiveSourceIsDrawnAtItsFallbackOrNotAtAll) {
    core::ManualClock clock;
    core::ScopedDefaultClock scoped{clock};
    using Coordinator = CardPromotionCoordinator<std::string>;
    const Rect a(10, 10, 100, 80);
    for (bool keepsFallback : {true, false}) {
        // An exiting card the layer has no live source for this pass, with or without the
        // rectangle the coordinator kept.
        auto coordinator = std::make_shared<Coordinator>(clock);
        CardPromotionRenderedSource<std::string> exiting{card("A"), std::nullopt, Point{5, 5}, false};
        if (keepsFallback)
            exiting.fallbackSource = CardPromotionResolvedSource<std::string>{a, "A"};
        coordinator->snapshot.set(CardPromotionCoordinatorSnapshot<std::string>{std::nullopt, {exiting}});

        CardPromotionUnifiedRenderedLayer<std::string> layer(coordinator);
        layer.hostSize = {400, 300};
        layer.interactionBounds = Rect(0, 0, 400, 300);
        layer.updateHiddenSourceIDs = [](const std::set<CardPromotionID>&) {};
        layer.updateScrollPreferenceSourceIDs = [](const std::set<CardPromotionID>&) {};
        auto built = std::make_shared<int>(0);
        layer.content = [built](const std::string& payload, const Rect&, const std::optional<Point>&, bool) {
            ++*built;
            return AnyView(copyColour(payload));
        };
        auto window = ui::Window::make(Rect(0, 0, 400, 300));
        auto hosting = std::make_shared<declarative::HostingView>(AnyView(std::move(layer)));
        hosting->setFrame(Rect(0, 0, 400, 300));
        window->setContentView(hosting);
        hosting->updateNow();
        core::MainExecutor::shared().runUntilIdle();
        auto image = ui::Renderer::renderToImage(*hosting, 1, platform::graphics::Color::white());
        EXPECT_EQ(image.pixel(50, 50), keepsFallback ? kBluePixel : (Rgba8{255, 255, 255, 255}))
            << keepsFallback;
        EXPECT_EQ(*built > 0, keepsFallback);
        window->close();
        core::MainExecutor::shared().runUntilIdle();
    }
}

// The host in a child process with the performance mode and the diagnostics switch set.
std::string runHostHelper(const char* mode, bool diagnostics) {
    using platform::foundation::Process;
    auto environment = Process::currentEnvironment();
    environment.erase(MarivoltPerformanceIsolation::modeEnvironmentKey);
    environment.erase(MarivoltPerformanceIsolation::cardPromotionDiagnosticsEnvironmentKey);
    if (*mode)
        environment[MarivoltPerformanceIsolation::modeEnvironmentKey] = mode;
    if (diagnostics)
        environment[MarivoltPerformanceIsolation::cardPromotionDiagnosticsEnvironmentKey] = "1";
    environment["QT_QPA_PLATFORM"] = "offscreen";
    Process::Configuration configuration;
    configuration.executable = std::filesystem::path(MARIVOLT_TEST_HELPER_DIR) / "promotion-host";
    configuration.environment = environment;
    const auto result = Process::run(configuration);
    EXPECT_TRUE(result.termination.succeeded()) << result.error;
    return result.output;
}

TEST(CardPromotionHostSwitch, NoCardPromotionHostGivesExactlyTheContent) {
    EXPECT_NE(runHostHelper("", false).find("tracking 1 copies 1"), std::string::npos);
    const auto off = runHostHelper("noCardPromotionHost", false);
    EXPECT_NE(off.find("tracking 0 copies 0"), std::string::npos) << off;
}

TEST(CardPromotionHostDiagnostics, HostResolutionSamplesFollowTheirRule) {
    const auto output = runHostHelper("", true);
    // The hovered card, resolved, tracked and drawn at one rectangle.
    EXPECT_NE(
        output.find("[CardPromotionDiagnostics] CardPromotionUnified<HelperCardID> hostResolution sources=2 "
                    "active=A resolved=x=0.0 y=0.0 w=100.0 h=80.0 tracking=x=0.0 y=0.0 w=100.0 h=80.0 "
                    "rendered=x=0.0 y=0.0 w=100.0 h=80.0 renderedIDs=A sourceMembershipChanged=false "
                    "scrolling=false trackingEnabled=true"),
        std::string::npos)
        << output;
    // Nothing active, nothing drawn, membership unchanged: no sample, but the pass is recorded.
    EXPECT_NE(output.find("idle samples 0 passes 1"), std::string::npos) << output;
    EXPECT_NE(output.find("[CardPromotionDiagnostics] summary: hostPasses="), std::string::npos) << output;
    // Without the switch the host names no context: nothing is printed.
    EXPECT_EQ(runHostHelper("", false).find("[CardPromotionDiagnostics]"), std::string::npos);
}

} // namespace
