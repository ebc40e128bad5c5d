// The binding promotion host in a real offscreen window on the manual clock, with synthesised
// pointer events: the road of a card from hover to removal (the caller's bindings written at
// once and without animation, the transform one main-executor turn after the first drawing), a
// direct move to another card, a return within the exit, scrolling, disabling, a click reaching
// the card, a host leaving mid-promotion, and "noCardPromotionHost" in a process of its own.

#include "MarivoltUI/Promotion/CardPromotionBindingHost.hpp"

#include "MarivoltUI/Promotion/CardPromotionSources.hpp"
#include "Platform/core/Clock.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/foundation/Process.hpp"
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
using IDSet = std::set<CardPromotionID>;

namespace {

CardPromotionID card(const std::string& name) {
    return CardPromotionID(name);
}

// Plays the caller's part: the host's bindings read and write active and promoted, while the tests
// flip enabled, descendantScrolling and showHost to change what the next body hands to the host.
// Each field is tied to *this, the object that Screen observes.
struct Model : reactive::ObservableObject {
    reactive::Published<std::optional<CardPromotionID>> active{*this, std::nullopt};
    reactive::Published<IDSet> promoted{*this, {}};
    reactive::Published<bool> enabled{*this, true};
    reactive::Published<bool> descendantScrolling{*this, false};
    reactive::Published<bool> showHost{*this, true};
};

// One call of the copy builder. The rect is in the host's coordinates but the location counts from
// the card's own corner: a pointer at (60, 50) over A, whose corner is (10, 10), is recorded as
// (50, 40).
struct Copy {
    std::string id;
    Rect rect;
    std::optional<Point> location;
    bool transform = false;
};

// Shared by pointer between the fixture and the closures made in body, so evaluations of Screen
// append to the same record that the test reads.
struct Log {
    std::vector<Copy> drawn;             // the copies built by the last pass that built any
    std::vector<Copy> building;          // every copy built, in order
    std::vector<bool> animatedWrites;    // one entry per binding write: whether it could animate
    std::map<std::string, int> cardTaps; // taps the cards themselves received
};

// Cards A, B and C (100 x 80, 10 apart) in a 400 x 300 host; the caller's bindings live in the
// model and record the transaction of every write.
struct Screen : declarative::View<Screen> {
    declarative::ObservedObject<Model> model;
    std::shared_ptr<Log> log;
    CardPromotionBindingHostServices services;
    AnyView body() const {
        std::vector<AnyView> cards;
        for (const auto* name : {"A", "B", "C"}) {
            auto seen = log;
            std::string id = name;
            // The tap gesture sits inside the frame source, on the card itself, so a counted tap
            // proves that the click got past whatever the host lays over the content.
            cards.push_back(cardPromotionFrameSource(
                declarative::onTapGesture(AnyView(declarative::Color::gray()).frame(100, 80),
                                          [seen, id] { seen->cardTaps[id] += 1; }),
                card(name), false));
        }
        // The fixed frame with topLeading alignment pins the row to the corner; centred, the cards
        // would move away from the pointer positions written into the tests.
        AnyView content =
            AnyView(declarative::HStack(declarative::VerticalAlignment::top, 10, cards))
                .preference<CardContainerIsScrollingPreferenceKey>(model->descendantScrolling.get())
                .padding(10)
                .frame(400, 300, declarative::Alignment::topLeading());
        // The same content is returned without its host, so clearing showHost takes away the host
        // while the cards stay on screen.
        if (!model->showHost.get())
            return content;
        // The closures below capture m and seen by value, so they do not depend on the Screen
        // value whose body created them.
        auto m = model.object();
        auto seen = log;
        declarative::Binding<std::optional<CardPromotionID>> active(
            [m] { return m->active.get(); },
            [m, seen](const std::optional<CardPromotionID>& value, const declarative::Transaction& t) {
                // Recorded before the value is set and without comparing it to the old one, so the
                // log counts writes, not changes. The removal test relies on this to prove one
                // write for each binding.
                seen->animatedWrites.push_back(!t.disablesAnimations);
                m->active.set(value);
            });
        declarative::Binding<IDSet> promoted(
            [m] { return m->promoted.get(); },
            [m, seen](const IDSet& value, const declarative::Transaction& t) {
                seen->animatedWrites.push_back(!t.disablesAnimations);
                m->promoted.set(value);
            });
        return cardPromotionBindingHost<Screen>(
            content, active, promoted, model->enabled.get(), std::nullopt, false,
            [seen](const CardPromotionID& id, const Rect& rect, const std::optional<Point>& at,
                   bool transform) {
                // Appended on every evaluation, so building keeps growing and repeats cards;
                // draw() cuts the latest evaluation out of it. The black view returned here is
                // what shownCopies() looks for against grey cards.
                seen->building.push_back({id.description(), rect, at, transform});
                return AnyView(declarative::Color::black());
            },
            services);
    }
};

// Hosts one Screen in a window. A test sends events with deliver() or move(), moves time with
// pass(), and then reads the model, the host's state and the log. Time stands still except in
// pass(), so grace and exit periods can be checked to the millisecond.
class BindingHost : public ::testing::Test {
protected:
    void SetUp() override {
        // The executor is shared by the whole process, so work queued by an earlier test is run
        // off before this one builds anything.
        core::MainExecutor::shared().runUntilIdle();
        CardPromotionBindingHostServices services;
        services.clock = &clock;
        services.diagnostics = diagnostics.get();
        // Each call replaces the pointer, so state refers to the host state made last, and the
        // fixture's share keeps it readable after the host has left the window.
        services.stateMade = [this](const std::shared_ptr<CardPromotionBindingHostState>& made) {
            state = made;
        };
        window = ui::Window::make(Rect(0, 0, 400, 300));
        hosting = std::make_shared<declarative::HostingView>(AnyView(Screen{{}, model, log, services}));
        hosting->setFrame(Rect(0, 0, 400, 300));
        window->setContentView(hosting);
        // The tracking view and the card frames come from layout, so the first passes must be over
        // before a test sends an event.
        update();
    }
    void TearDown() override {
        // Queued work may still use the clock, which the host received as a plain pointer, so the
        // window is closed and the executor drained before the members are destroyed.
        window->close();
        core::MainExecutor::shared().runUntilIdle();
    }
    // One drawing pass, without running the main executor first.
    void draw() {
        hosting->updateNow();
        // The copies of the layer's last evaluation (which builds each card once; the hosting
        // view also draws from main-executor work).
        std::set<std::string> seen;
        // Walks back until an identifier repeats, which marks the start of the last evaluation.
        // With building A, B, A, B it stops at the second A and keeps A, B; with A, B, B it keeps
        // the last B alone. If nothing new was built, the earlier result stays, so an absence of
        // copies is checked with shownCopies().
        auto first = log->building.end();
        while (first != log->building.begin() && !seen.contains(std::prev(first)->id))
            seen.insert((--first)->id);
        log->drawn.assign(first, log->building.end());
    }
    // The cards whose promoted copy (black) covers their centre in the window's picture.
    std::set<std::string> shownCopies() {
        // At scale 1 a pixel index equals a point in the view, so the centres below can be used
        // directly.
        auto image = ui::Renderer::renderToImage(*hosting, 1, platform::graphics::Color::white());
        std::set<std::string> out;
        // Each x is the card's left edge plus half its width: 10 + 50, 120 + 50 and 230 + 50. The
        // shared y of 50 is 10 + 40.
        const std::pair<const char*, int> centres[] = {{"A", 60}, {"B", 170}, {"C", 280}};
        for (const auto& [name, x] : centres)
            if (image.pixel(x, 50) == platform::graphics::Rgba8{0, 0, 0, 255})
                out.insert(name);
        return out;
    }
    // A drawing can queue main-executor work, and that work can ask for another drawing, so the
    // two alternate three times. The closing run leaves the queue empty, so a test does not start
    // its next step with work pending.
    void update() {
        for (int i = 0; i < 3; ++i) {
            core::MainExecutor::shared().runUntilIdle();
            draw();
        }
        core::MainExecutor::shared().runUntilIdle();
    }
    void pass(std::chrono::milliseconds by) {
        clock.advance(by);
        update();
    }
    // Sends the event without running the executor, which lets a test see what the event handler
    // did by itself. move() adds the update for tests that want the settled result.
    void deliver(Type type, double x, double y) {
        ui::Event e;
        e.type = type;
        e.locationInWindow = {x, y};
        e.clickCount = 1;
        window->sendEvent(e);
    }
    void move(double x, double y) {
        deliver(Type::mouseMoved, x, y);
        update();
    }
    // Depth-first search that returns the first match, or null when the tree holds no tracking
    // view. The tests look it up afresh each time because disabling the host can remove the view.
    static CardPromotionTrackingNSView* findTracking(ui::View& view) {
        if (auto* found = dynamic_cast<CardPromotionTrackingNSView*>(&view))
            return found;
        for (const auto& child : view.subviews())
            if (auto* found = findTracking(*child))
                return found;
        return nullptr;
    }
    CardPromotionTrackingNSView* tracking() { return findTracking(*window->contentView()); }
    std::optional<std::string> active() const {
        const auto id = model->active.get();
        return id ? std::optional(id->description()) : std::nullopt;
    }
    std::set<std::string> promoted() const {
        std::set<std::string> out;
        for (const auto& id : model->promoted.get())
            out.insert(id.description());
        return out;
    }
    // Keeps the order in which the copies were built, lowest first, whereas promoted() returns a
    // sorted set that says nothing about stacking.
    std::vector<std::string> drawnIDs() const {
        std::vector<std::string> out;
        for (const auto& copy : log->drawn)
            out.push_back(copy.id);
        return out;
    }
    // An empty log also gives false, so the answer means something only once a write is known to
    // have happened.
    bool everWriteAnimated() const {
        return std::find(log->animatedWrites.begin(), log->animatedWrites.end(), true) !=
               log->animatedWrites.end();
    }

    // Declared first because the members below take the clock in their initialisers; members are
    // destroyed in reverse order, so the clock also outlives them.
    core::ManualClock clock;
    core::ScopedDefaultClock scoped{clock};
    std::shared_ptr<CardPromotionDiagnostics> diagnostics = CardPromotionDiagnostics::make(true, clock);
    std::shared_ptr<Model> model = std::make_shared<Model>();
    std::shared_ptr<Log> log = std::make_shared<Log>();
    std::shared_ptr<CardPromotionBindingHostState> state;
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<declarative::HostingView> hosting;
};

// Card A spans (10, 10) to (110, 90); B starts at 120, C at 230.
TEST_F(BindingHost, AHoveredCardIsActiveAtOnceAndLiftsOneTurnLater) {
    ASSERT_NE(tracking(), nullptr);
    EXPECT_EQ(tracking()->inputs().frames.size(), 3u);
    EXPECT_TRUE(tracking()->inputs().interactionExclusionFrames.empty());
    // deliver() and draw() are used here instead of move(), whose executor turns would switch the
    // transform on before the flat drawing could be seen.
    deliver(Type::mouseMoved, 60, 50);
    EXPECT_EQ(active(), "A") << "written from the hover report itself";
    EXPECT_EQ(promoted(), std::set<std::string>{"A"});
    draw();
    ASSERT_EQ(log->drawn.size(), 1u);
    EXPECT_EQ(log->drawn[0].rect, Rect(10, 10, 100, 80));
    EXPECT_EQ(log->drawn[0].location, (Point{50, 40}));
    EXPECT_FALSE(log->drawn[0].transform) << "first drawn flat";
    update();
    EXPECT_EQ(state->transformActiveID(), card("A"));
    ASSERT_EQ(log->drawn.size(), 1u);
    EXPECT_TRUE(log->drawn[0].transform) << "after the activation's turn";
    EXPECT_FALSE(everWriteAnimated());

    // Moving within A by less than half a point keeps the stored location.
    move(60.3, 50.4);
    // The new local position is (50.3, 40.4), less than 0.5 from (50, 40) on both axes, so the old
    // value stays.
    EXPECT_EQ(state->hoverLocation(), (Point{50, 40}));
    move(62, 50);
    EXPECT_EQ(state->hoverLocation(), (Point{52, 40}));
}

// Timeline from the moment the pointer leaves: at 50 ms nothing has begun, at 60 ms the exit
// starts, at 315 ms the card is still there, and at 320 ms it is gone. The grace therefore ends by
// 60 ms and the exit lasts 260 ms.
TEST_F(BindingHost, LeavingIntoSpaceEndsAfterTheGraceAndTheExit) {
    move(60, 50);
    move(300, 250); // below the cards
    pass(50ms);
    EXPECT_FALSE(state->hasExitTask(card("A"))) << "still within the tracking view's grace";
    pass(10ms);
    EXPECT_TRUE(state->hasExitTask(card("A")));
    EXPECT_EQ(active(), "A") << "the exiting card stays the caller's active card";
    ASSERT_EQ(log->drawn.size(), 1u);
    EXPECT_FALSE(log->drawn[0].transform);
    EXPECT_EQ(log->drawn[0].location, (Point{50, 40}));
    pass(255ms);
    EXPECT_EQ(active(), "A");
    EXPECT_EQ(promoted(), std::set<std::string>{"A"});
    pass(5ms);
    EXPECT_EQ(active(), std::nullopt);
    EXPECT_TRUE(promoted().empty());
    EXPECT_TRUE(shownCopies().empty());
    EXPECT_FALSE(everWriteAnimated());
}

TEST_F(BindingHost, MovingStraightToAnotherCardKeepsTheFirstDrawnBelowForTheExit) {
    move(60, 50);
    move(170, 30); // B
    EXPECT_EQ(active(), "B");
    EXPECT_EQ(promoted(), (std::set<std::string>{"A", "B"}));
    EXPECT_EQ(drawnIDs(), (std::vector<std::string>{"A", "B"})) << "the active card on top";
    EXPECT_EQ(log->drawn[0].location, (Point{50, 40})) << "A keeps the location it had";
    EXPECT_FALSE(log->drawn[0].transform);
    EXPECT_TRUE(log->drawn[1].transform);
    // The switch had no grace period, so A's exit began with the move itself and is over 260 ms
    // later, while B stays as it was.
    pass(260ms);
    EXPECT_EQ(active(), "B");
    EXPECT_EQ(promoted(), std::set<std::string>{"B"});
    EXPECT_EQ(drawnIDs(), std::vector<std::string>{"B"});
    EXPECT_EQ(shownCopies(), std::set<std::string>{"B"});
}

TEST_F(BindingHost, ReturningWithinTheExitCancelsItAndLiftsAgain) {
    move(60, 50);
    move(300, 250);
    pass(60ms);
    ASSERT_TRUE(state->hasExitTask(card("A")));
    // Now 100 ms into an exit of 260 ms, so the pointer returns well before the removal.
    pass(100ms);
    move(60, 50);
    EXPECT_FALSE(state->hasExitTask(card("A")));
    EXPECT_TRUE(state->exitingLocations().empty());
    EXPECT_EQ(state->transformActiveID(), card("A"));
    // The abandoned removal was due 160 ms after the return; 300 ms goes past it, so a task that
    // had survived would show here.
    pass(300ms);
    EXPECT_EQ(active(), "A") << "the cancelled removal changed nothing";
    EXPECT_EQ(promoted(), std::set<std::string>{"A"});
}

TEST_F(BindingHost, ScrollingExitsTheActiveCardOnceAndIgnoresHover) {
    move(60, 50);
    // The counters accumulate, so the checks below compare differences from this point.
    const auto before = diagnostics->counters();
    // The value travels up from the content as a preference, the way a scrolling container inside
    // the host would report it.
    model->descendantScrolling.set(true);
    update();
    EXPECT_TRUE(state->hasExitTask(card("A")));
    EXPECT_FALSE(tracking()->inputs().isEnabled);
    EXPECT_EQ(diagnostics->counters().scrollExits - before.scrollExits, 1);
    // A report that arrives while scrolling (as a queued one would) changes nothing and is counted.
    state->track(card("B"), Point{10, 10});
    EXPECT_EQ(active(), "A");
    EXPECT_EQ(diagnostics->counters().suppressedTrackingCallbacks - before.suppressedTrackingCallbacks, 1);
    // Scrolling skips the tracking view's grace, so 260 ms from its start is enough to finish the
    // exit.
    pass(260ms);
    EXPECT_EQ(active(), std::nullopt);
    model->descendantScrolling.set(false);
    update();
    EXPECT_EQ(diagnostics->counters().scrollExits - before.scrollExits, 1) << "nothing to exit any more";
}

TEST_F(BindingHost, DisablingAtRestRemovesTheTrackingViewAndWhileActiveExits) {
    model->enabled.set(false);
    update();
    EXPECT_EQ(tracking(), nullptr);
    model->enabled.set(true);
    update();
    ASSERT_NE(tracking(), nullptr);
    move(60, 50);
    model->enabled.set(false);
    update();
    EXPECT_NE(tracking(), nullptr) << "kept while a card is still active";
    EXPECT_TRUE(state->hasExitTask(card("A")));
    // The tracking view goes only when the exit has finished and no card is active.
    pass(260ms);
    EXPECT_EQ(active(), std::nullopt);
    EXPECT_EQ(tracking(), nullptr);
}

TEST_F(BindingHost, AClickReachesTheCardBeneath) {
    move(60, 50);
    deliver(Type::leftMouseDown, 60, 50);
    deliver(Type::leftMouseUp, 60, 50);
    update();
    // Indexing creates a zero entry when no tap arrived, so a lost click fails as 0 against 1.
    EXPECT_EQ(log->cardTaps["A"], 1);
    EXPECT_EQ(active(), "A") << "the host does nothing with the click";
    EXPECT_FALSE(state->hasExitTask(card("A")));
}

TEST_F(BindingHost, AHostThatLeavesMidPromotionLeavesNothingPromoted) {
    move(60, 50);
    move(170, 30); // B active, A exiting
    ASSERT_EQ(promoted(), (std::set<std::string>{"A", "B"}));
    // Drops the writes made by the two moves, so that the count below covers the host's departure
    // alone.
    log->animatedWrites.clear();
    model->showHost.set(false);
    update();
    EXPECT_EQ(active(), std::nullopt);
    EXPECT_TRUE(promoted().empty());
    EXPECT_EQ(log->animatedWrites.size(), 2u) << "each binding written once";
    EXPECT_FALSE(everWriteAnimated());
    // Longer than the 260 ms that A's exit had left, so a removal task still running would have
    // written by now.
    pass(300ms);
    EXPECT_EQ(active(), std::nullopt) << "the cancelled tasks wrote nothing";
    EXPECT_TRUE(promoted().empty());
    // Back again, the pointer resting away from the cards: nothing stale is drawn.
    deliver(Type::mouseMoved, 300, 250);
    model->showHost.set(true);
    update();
    EXPECT_TRUE(shownCopies().empty());
    EXPECT_TRUE(promoted().empty());
}

TEST_F(BindingHost, ACallerWrittenCardIsDrawnFlatAndAnUnpublishedOneNotAtAll) {
    model->active.set(card("C"));
    update();
    ASSERT_EQ(drawnIDs(), std::vector<std::string>{"C"});
    EXPECT_FALSE(log->drawn[0].transform);
    EXPECT_EQ(tracking()->activeID(), std::nullopt) << "the pointer is nowhere yet";
    EXPECT_EQ(shownCopies(), std::set<std::string>{"C"});
    model->active.set(card("Z"));
    pass(300ms);
    // Searches every copy ever built, not just the last pass, because Z has no frame source and
    // must not appear even briefly.
    EXPECT_TRUE(std::none_of(log->building.begin(), log->building.end(),
                             [](const Copy& copy) { return copy.id == "Z"; }));
    EXPECT_EQ(active(), std::nullopt) << "the pointer rests on no card: the caller's card exits";
}

// A given name wins and the type is then ignored. Without a name the label is built from the
// readable type name, here int.
TEST(BindingHostLabel, NamesTheHostByItsNameOrItsIdentifierType) {
    EXPECT_EQ(cardPromotionBindingHostLabel(std::string("Related"), typeid(int)), "Related");
    EXPECT_EQ(cardPromotionBindingHostLabel(std::nullopt, typeid(int)), "CardPromotion<int>");
}

// The result is an ordered list, not a sorted map: A first, B first, A second becomes A second, B
// first, with two entries.
TEST(BindingHostFrames, TheLaterSourceOfAnIdentifierWinsInItsFirstPlace) {
    const declarative::Anchor<Rect> first{Rect(0, 0, 10, 10)}, second{Rect(5, 5, 10, 10)};
    const auto frames = cardPromotionFrameMap({{card("A"), first}, {card("B"), first}, {card("A"), second}});
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].first, card("A")) << "A keeps its first place";
    EXPECT_TRUE(frames[0].second == second);
    EXPECT_EQ(frames[1].first, card("B"));
}

// Runs the helper program with the given mode and returns its output. An empty mode leaves the
// variable unset. The exit status is checked with EXPECT because a fatal ASSERT cannot be used in
// a function that returns a value.
std::string runBindingHostHelper(const char* mode) {
    using platform::foundation::Process;
    auto environment = Process::currentEnvironment();
    // The test run's own environment may carry a mode, which would otherwise leak into the case
    // meant to have none.
    environment.erase(MarivoltPerformanceIsolation::modeEnvironmentKey);
    if (*mode)
        environment[MarivoltPerformanceIsolation::modeEnvironmentKey] = mode;
    // Lets the helper open its window on a machine without a display.
    environment["QT_QPA_PLATFORM"] = "offscreen";
    Process::Configuration configuration;
    configuration.executable = std::filesystem::path(MARIVOLT_TEST_HELPER_DIR) / "binding-host";
    configuration.environment = environment;
    const auto result = Process::run(configuration);
    EXPECT_TRUE(result.termination.succeeded()) << result.error;
    return result.output;
}

TEST(BindingHostSwitch, NoCardPromotionHostShowsTheContentAlone) {
    const auto on = runBindingHostHelper("");
    // Looks for the line anywhere in the output, so other text printed by the helper does not
    // matter; the full output is shown on failure.
    EXPECT_NE(on.find("tracking 1 copies 1 active A"), std::string::npos) << on;
    const auto off = runBindingHostHelper("noCardPromotionHost");
    EXPECT_NE(off.find("tracking 0 copies 0 active none"), std::string::npos) << off;
}

} // namespace
