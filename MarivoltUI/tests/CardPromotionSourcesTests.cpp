// Promotion sources and keys in a real offscreen window on the manual clock: payload sources
// publishing in view order at rest and only the host's scroll set while scrolling, hiding at
// opacity 0 that keeps the layout and never fades, the frame form's promoted visuals, the
// overlay at the last matching frame source (and none, and clicks passing through), the
// reductions appending in order with their diagnostics, and "noCardPromotionSources" in a
// process of its own.

#include "MarivoltUI/Promotion/CardPromotionSources.hpp"

#include "MarivoltUI/Promotion/CardPromotionDiagnostics.hpp"
#include "Platform/core/Clock.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/foundation/Process.hpp"
#include "Platform/ui/Renderer.hpp"
#include "Platform/ui/Window.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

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

namespace {

using PayloadKey = CardPromotionPayloadPreferenceKey<std::string>;

// The name goes in as a std::string, so each identifier made here has the type of the
// CardPromotionID(std::string("B")) used further down and compares equal to it; identifiers of
// other types never match.
CardPromotionID card(const char* name) {
    return CardPromotionID(std::string(name));
}

declarative::Color red() {
    return declarative::Color::sRGB(1, 0, 0);
}
declarative::Color blue() {
    return declarative::Color::sRGB(0, 0, 1);
}

// The inputs of Screen. Its body reads each of these, so a test sets a value here and then calls
// update() before it looks at the result.
struct Model : reactive::ObservableObject {
    reactive::Published<bool> scrolling{*this, false};
    reactive::Published<std::set<CardPromotionID>> hidden{*this, {}};
    // Payload sources named here go on publishing while `scrolling` is true. The frame source does
    // not follow this set but `promoted`.
    reactive::Published<std::set<CardPromotionID>> scrollSet{*this, {}};
    reactive::Published<bool> promoted{*this, false};
};

// What the preference callbacks saw last. Each change replaces the whole list, so these hold the
// current value and not a history; the rectangles are the anchors' global ones.
struct Published {
    std::vector<std::pair<std::string, Rect>> payloads;
    std::vector<std::pair<std::string, Rect>> frames;
};

// Three payload sources A, B, C (100 x 40, red) in a column, then one frame source F whose
// visual (red) lies over a blue square, then a visual outside any source.
struct Screen : declarative::View<Screen> {
    declarative::ObservedObject<Model> model;
    // Shared with the fixture, which reads what the callbacks of this view write.
    std::shared_ptr<Published> seen;
    AnyView body() const {
        std::vector<AnyView> rows;
        for (const char* name : {"A", "B", "C"})
            rows.push_back(cardPromotionSource(AnyView(red()).frame(100, 40), card(name),
                                               std::string("payload ") + name));
        // The blue square tells two outcomes apart: blue means that only the visual went
        // transparent, white would mean that the whole source did.
        rows.push_back(cardPromotionFrameSource(
            AnyView(declarative::ZStack(
                {AnyView(blue()).frame(100, 40), cardPromotionSourceVisual(AnyView(red()).frame(100, 40))})),
            card("F"), model->promoted.get()));
        // The counterpart to the visual inside F: it has no enclosing source, so promotion must
        // leave it alone.
        rows.push_back(cardPromotionSourceVisual(AnyView(red()).frame(100, 40)));
        // The callbacks capture this copy of the pointer and not `this`, so they do not depend on
        // how long this Screen value lives.
        auto seenHere = seen;
        // The environment values and the preference observers are put on the column as a whole:
        // the values reach each row, and the observers receive the rows' entries already reduced
        // to one list.
        return AnyView(declarative::VStack(declarative::HorizontalAlignment::center, 0, rows))
            .environment<CardContainerIsScrollingKey>(model->scrolling.get())
            .environment<CardPromotionHiddenSourceIDsKey>(model->hidden.get())
            .environment<CardPromotionScrollPreferenceSourceIDsKey>(model->scrollSet.get())
            .onPreferenceChange<PayloadKey>([seenHere](const PayloadKey::Value& value) {
                // The value is the complete list, so the old entries go first; without this a
                // second change would append duplicates, and a column that fell silent would still
                // look as if it published.
                seenHere->payloads.clear();
                // Identifier and payload are joined in one text, such as "A=payload A", so one
                // comparison checks both and their pairing.
                for (const auto& source : value)
                    seenHere->payloads.emplace_back(source.id.description() + "=" + source.payload,
                                                    source.anchor.global);
            })
            .onPreferenceChange<CardPromotionFramePreferenceKey>([seenHere](const auto& value) {
                seenHere->frames.clear();
                for (const auto& source : value)
                    seenHere->frames.emplace_back(source.id.description(), source.anchor.global);
            });
    }
};

// Shows one Screen on a manual clock. A test changes `model`, calls update() or pass(), and then
// reads `seen` or the pixels.
class Sources : public ::testing::Test {
protected:
    void SetUp() override {
        // Work left over from an earlier test runs here, before this test's window exists, and
        // cannot mix with its passes.
        core::MainExecutor::shared().runUntilIdle();
        window = ui::Window::make(Rect(0, 0, 200, 240));
        hosting = std::make_shared<declarative::HostingView>(AnyView(Screen{{}, model, seen}));
        hosting->setFrame(Rect(0, 0, 200, 240));
        window->setContentView(hosting);
        update();
    }
    void TearDown() override { window->close(); }
    // Two rounds, since a view pass can queue work on the main executor whose effect is visible
    // only after another pass. The first drain delivers the model change, the second what the
    // first pass queued.
    void update() {
        core::MainExecutor::shared().runUntilIdle();
        hosting->updateNow();
        core::MainExecutor::shared().runUntilIdle();
        hosting->updateNow();
    }
    // The clock moves before the passes, so they see the new time. With update() alone no time
    // goes by, and an animation would stay at its start.
    void pass(std::chrono::milliseconds by) {
        clock.advance(by);
        update();
    }
    // Keeps the published order, so the tests compare the order as well as the membership.
    std::vector<std::string> payloadIDs() const {
        std::vector<std::string> ids;
        for (const auto& [text, rect] : seen->payloads)
            ids.push_back(text);
        return ids;
    }
    std::vector<std::string> frameIDs() const {
        std::vector<std::string> ids;
        for (const auto& [text, rect] : seen->frames)
            ids.push_back(text);
        return ids;
    }
    // The colour drawn at the middle of a rectangle of the hosting view.
    Rgba8 colourAt(const Rect& rect) {
        // Drawn at scale 1, so view coordinates are pixel coordinates: kA (50, 20, 100, 40) is
        // read at (100, 40). The backdrop is white, so a transparent card reads as kWhite.
        auto image = ui::Renderer::renderToImage(*hosting, 1, platform::graphics::Color::white());
        return image.pixel(int(rect.midX()), int(rect.midY()));
    }

    core::ManualClock clock;
    // Declared after the clock it refers to and therefore destroyed before it. Both exist before
    // SetUp runs, so the window and its views are made with the manual clock as the default.
    core::ScopedDefaultClock scoped{clock};
    std::shared_ptr<Model> model = std::make_shared<Model>();
    std::shared_ptr<Published> seen = std::make_shared<Published>();
    std::shared_ptr<ui::Window> window;
    std::shared_ptr<declarative::HostingView> hosting;
};

// Compared exactly, which also rules out a fade: red at half opacity over white would come out
// near (255, 128, 128).
const Rgba8 kRed{255, 0, 0, 255};
const Rgba8 kBlue{0, 0, 255, 255};
const Rgba8 kWhite{255, 255, 255, 255};

// The column (100 x 200) is centred in the 200 x 240 hosting view.
const Rect kA(50, 20, 100, 40), kB(50, 60, 100, 40), kC(50, 100, 100, 40), kF(50, 140, 100, 40),
    kVisual(50, 180, 100, 40);

TEST_F(Sources, PayloadSourcesPublishInViewOrderAtRestAndOnlyTheScrollSetWhileScrolling) {
    EXPECT_EQ(payloadIDs(), (std::vector<std::string>{"A=payload A", "B=payload B", "C=payload C"}));
    // Stops the test here on a wrong count, since the indexing below would otherwise read past the
    // end.
    ASSERT_EQ(seen->payloads.size(), 3u);
    EXPECT_EQ(seen->payloads[0].second, kA);
    EXPECT_EQ(seen->payloads[2].second, kC);
    EXPECT_EQ(frameIDs(), std::vector<std::string>{"F"});

    // The scroll set is still empty at this point, so no payload source has leave to publish.
    model->scrolling = true;
    update();
    EXPECT_TRUE(payloadIDs().empty());
    EXPECT_TRUE(frameIDs().empty()) << "an unpromoted frame source is silent while scrolling";

    // B and C differ on purpose: B is in the scroll set and visible, C is hidden and not in the
    // set. Both the published list and the pixels must tell them apart.
    model->scrollSet = {card("B")};
    model->hidden = {card("C")};
    update();
    EXPECT_EQ(payloadIDs(), std::vector<std::string>{"B=payload B"});
    EXPECT_EQ(colourAt(kB), kRed);
    EXPECT_EQ(colourAt(kC), kWhite) << "C is hidden and silent";
    // An identifier of another type is another identifier.
    model->scrollSet = {CardPromotionID(std::string("B")), CardPromotionID(std::int64_t(1))};
    // Neither the integer in the scroll set nor this floating-point identifier names a source
    // here, so the result is the same as with B alone.
    model->hidden = {CardPromotionID(1.0)};
    update();
    EXPECT_EQ(payloadIDs(), std::vector<std::string>{"B=payload B"});
}

// A source that falls silent while its container scrolls keeps its views: taking its publisher out
// and putting it back changed the drawing of whatever holds the cards (a row of them kept as one
// raster was made again at each start and end of a scroll).
TEST_F(Sources, ScrollingSilencesTheSourcesWithoutTakingTheirViewsOut) {
    // Counts a view and all its descendants. It is a std::function because the lambda calls itself
    // by name, which a lambda held in `auto` cannot do in its own initialiser.
    std::function<std::size_t(const ui::View&)> views = [&](const ui::View& view) {
        std::size_t n = 1;
        for (const auto& child : view.subviews())
            n += views(*child);
        return n;
    };
    const std::size_t atRest = views(*hosting);
    // Drawn once beforehand so that rasters which can be kept already exist; the count below then
    // shows just what the scroll change caused.
    ui::Renderer::renderToImage(*hosting, 1, platform::graphics::Color::white());
    model->scrolling = true;
    update();
    EXPECT_TRUE(payloadIDs().empty());
    EXPECT_TRUE(frameIDs().empty());
    EXPECT_EQ(views(*hosting), atRest);
    // Reset after the update and directly before the second drawing, so that nothing but this
    // drawing is counted.
    ui::Renderer::resetStatistics();
    ui::Renderer::renderToImage(*hosting, 1, platform::graphics::Color::white());
    EXPECT_EQ(ui::Renderer::statistics().rastersMade, 0u) << "nothing drawn differs";
    // The way back matters as well: the sources must publish again in the same order, with the
    // same number of views as at rest.
    model->scrolling = false;
    update();
    EXPECT_EQ(payloadIDs(), (std::vector<std::string>{"A=payload A", "B=payload B", "C=payload C"}));
    EXPECT_EQ(frameIDs(), std::vector<std::string>{"F"});
    EXPECT_EQ(views(*hosting), atRest);
}

TEST_F(Sources, AHiddenSourceKeepsItsPlaceAndPublishesAndShowsAgainWithoutAFade) {
    model->hidden = {card("B")};
    update();
    EXPECT_EQ(colourAt(kB), kWhite);
    EXPECT_EQ(colourAt(kC), kRed);
    EXPECT_EQ(payloadIDs(), (std::vector<std::string>{"A=payload A", "B=payload B", "C=payload C"}));
    ASSERT_EQ(seen->payloads.size(), 3u);
    // Had B given up its 40 points, the column would be 160 high and start at y = 40, which would
    // put C at y = 80 instead of 100.
    EXPECT_EQ(seen->payloads[2].second, kC) << "the layout does not move";

    // The change is made inside a one-second animation. The clock stands still until the first
    // check, where a fading card would still be white; at 100 ms it would be only about a tenth
    // red. Full red at both moments means that the animation was not applied.
    declarative::withAnimation(declarative::Animation::linear(1.0),
                               [&] { model->hidden = std::set<CardPromotionID>{}; });
    update();
    EXPECT_EQ(colourAt(kB), kRed) << "shown at once";
    pass(100ms);
    EXPECT_EQ(colourAt(kB), kRed);
    // And hidden at once inside an animation too.
    declarative::withAnimation(declarative::Animation::linear(1.0), [&] { model->hidden = {card("B")}; });
    // The clock has not moved since the change, so a fade-out would still show red here.
    update();
    EXPECT_EQ(colourAt(kB), kWhite);
}

TEST_F(Sources, APromotedFrameSourcePublishesWhileScrollingAndHidesItsVisuals) {
    EXPECT_EQ(colourAt(kF), kRed);
    EXPECT_EQ(colourAt(kVisual), kRed);
    // Both values change before one update, so F goes straight from resting to promoted and
    // scrolling, with no pass in between in which it would be silent.
    model->promoted = true;
    model->scrolling = true;
    update();
    EXPECT_EQ(frameIDs(), std::vector<std::string>{"F"});
    EXPECT_EQ(seen->frames.front().second, kF);
    EXPECT_EQ(colourAt(kF), kBlue) << "the visual inside the promoted source is transparent";
    EXPECT_EQ(colourAt(kVisual), kRed) << "a visual outside any source stays opaque";
    // Scrolling stays on, so this shows that F's publishing and its visual both follow `promoted`:
    // the entry goes away and the red comes back although the container still scrolls.
    model->promoted = false;
    update();
    EXPECT_TRUE(frameIDs().empty());
    EXPECT_EQ(colourAt(kF), kRed);
}

TEST(CardPromotionOverlay, ShowsTheContentAtTheLastMatchingFrameSourceAndLetsClicksThrough) {
    core::MainExecutor::shared().runUntilIdle();
    int presses = 0;
    // Makes a complete view tree for one active identifier, so each case below replaces the root
    // view of the same window. The button counts into `presses` by reference; the window is closed
    // before that variable goes out of scope.
    auto build = [&](std::optional<CardPromotionID> active, bool hitTesting) {
        // Two frame sources named A (the second at the bottom) and a button under the overlay.
        auto column = AnyView(declarative::VStack(
            declarative::HorizontalAlignment::center, 0,
            {cardPromotionFrameSource(AnyView(red()).frame(100, 40), card("A"), false),
             cardPromotionFrameSource(
                 AnyView(declarative::Button("Press", [&] { ++presses; })).frame(100, 40), card("B"), false),
             cardPromotionFrameSource(AnyView(red()).frame(100, 40), card("A"), false)}));
        // The content fills the rectangle it is handed with green, so the green pixels show which
        // source the overlay chose.
        return cardPromotionOverlay(column, active, hitTesting, [](Rect rect) {
            return AnyView(declarative::Color::sRGB(0, 1, 0))
                .frame(rect.size.width, rect.size.height)
                .offset(rect.origin.x, rect.origin.y);
        });
    };
    auto window = ui::Window::make(Rect(0, 0, 200, 120));
    auto hosting = std::make_shared<declarative::HostingView>(build(card("A"), true));
    hosting->setFrame(Rect(0, 0, 200, 120));
    window->setContentView(hosting);
    hosting->updateNow();
    // The column is 100 wide and centred in 200, so x = 100 is its middle. The rows are 40 high,
    // with centres at y = 20 (first A), 60 (B, the button) and 100 (second A).
    auto colour = [&](double y) {
        return ui::Renderer::renderToImage(*hosting, 1, platform::graphics::Color::white())
            .pixel(100, int(y));
    };
    const Rgba8 green{0, 255, 0, 255};
    EXPECT_EQ(colour(20), kRed);
    EXPECT_EQ(colour(100), green) << "the later entry of A";
    // No active card and an active card without a source must look the same: no overlay content,
    // and the red row shows.
    for (auto active : {std::optional<CardPromotionID>(), std::optional<CardPromotionID>(card("Z"))}) {
        hosting->setRootView(build(active, true));
        hosting->updateNow();
        EXPECT_EQ(colour(100), kRed) << (active ? "no match" : "no active card");
    }
    hosting->setRootView(build(card("B"), false));
    hosting->updateNow();
    // Makes sure that the overlay really covers the button; otherwise the click below would say
    // nothing about passing through.
    EXPECT_EQ(colour(60), green);
    // A click takes both events at the same spot, the middle of the button's row.
    for (auto type : {ui::Event::Type::leftMouseDown, ui::Event::Type::leftMouseUp}) {
        ui::Event e;
        e.type = type;
        e.locationInWindow = {100, 60};
        window->sendEvent(e);
    }
    // Work queued by the two events runs before the presses are counted.
    core::MainExecutor::shared().runUntilIdle();
    EXPECT_EQ(presses, 1) << "the click passes through the overlay to the button";
    window->close();
}

TEST(CardPromotionPreferences, ReductionsAppendInOrderAndAreRecorded) {
    // The anchors stay empty because a reduction is judged here by the order of the identifiers
    // alone.
    CardPromotionFramePreferenceKey::Value value{{card("A"), {}}, {card("B"), {}}, {card("C"), {}}};
    CardPromotionFramePreferenceKey::reduce(value, [] {
        // The second A must survive as a duplicate: the overlay picks the last matching entry, so
        // a reduction that merged equal identifiers would change where it draws.
        return CardPromotionFramePreferenceKey::Value{{card("D"), {}}, {card("A"), {}}};
    });
    std::vector<std::string> ids;
    for (const auto& source : value)
        ids.push_back(source.id.description());
    EXPECT_EQ(ids, (std::vector<std::string>{"A", "B", "C", "D", "A"}));
    // A silent source hands an empty list: nothing changes (and no reduction is recorded).
    CardPromotionFramePreferenceKey::reduce(value, [] { return CardPromotionFramePreferenceKey::Value{}; });
    EXPECT_EQ(value.size(), 5u);

    core::ManualClock clock;
    // A diagnostics object of its own, so the counters hold just the two calls below and not the
    // reductions above.
    auto diagnostics = CardPromotionDiagnostics::make(true, clock);
    // The numbers mirror the reduction above: 2 entries appended, 5 in the list afterwards.
    recordCardPromotionPreferenceReduction(*diagnostics, "payload", 2, 5);
    // This state is shared by the whole process, so it has to be set back to false below, or later
    // tests in this process would run as if a container were scrolling.
    CardPromotionScrollState::shared().containerScrolling(true);
    recordCardPromotionPreferenceReduction(*diagnostics, "frame", 2, 5);
    CardPromotionScrollState::shared().containerScrolling(false);
    auto counts = diagnostics->counters();
    EXPECT_EQ(counts.payloadPreferenceReductions, 1);
    EXPECT_EQ(counts.payloadPreferenceEntries, 2);
    EXPECT_EQ(counts.payloadPreferenceMaxTotal, 5);
    // Zero because the payload reduction was recorded before scrolling began. The frame reduction
    // fell within it and counts twice, in the general counters and in the scrolling ones; reading
    // the counters after the scroll has ended does not alter that.
    EXPECT_EQ(counts.scrollingPayloadPreferenceReductions, 0);
    EXPECT_EQ(counts.framePreferenceReductions, 1);
    EXPECT_EQ(counts.framePreferenceEntries, 2);
    EXPECT_EQ(counts.framePreferenceMaxTotal, 5);
    EXPECT_EQ(counts.scrollingFramePreferenceReductions, 1);
    EXPECT_EQ(counts.scrollingFramePreferenceEntries, 2);
    // Runs whatever is still queued while the local clock and the diagnostics exist.
    core::MainExecutor::shared().runUntilIdle();
}

TEST(CardPromotionSourcesSwitch, NoCardPromotionSourcesLeavesTheContentUnchanged) {
    const auto helper = std::filesystem::path(MARIVOLT_TEST_HELPER_DIR) / "promotion-sources";
    for (const auto& [mode, expected] :
         {std::pair{"", "payloads 2 frames 1 promoted 1"},
          std::pair{"noCardPromotionSources", "payloads 0 frames 0 promoted 0"}}) {
        using platform::foundation::Process;
        auto environment = Process::currentEnvironment();
        // A mode inherited from the environment of the test run must not reach the helper; after
        // this only the assignment below can set one.
        environment.erase(MarivoltPerformanceIsolation::modeEnvironmentKey);
        if (*mode)
            environment[MarivoltPerformanceIsolation::modeEnvironmentKey] = mode;
        // Lets the helper open its window on a machine without a display.
        environment["QT_QPA_PLATFORM"] = "offscreen";
        Process::Configuration configuration;
        configuration.executable = helper;
        configuration.environment = environment;
        const auto result = Process::run(configuration);
        EXPECT_TRUE(result.termination.succeeded()) << result.error;
        // Searches for the expected text within the output, so the helper may print other things
        // too. The check above does not stop the test, so a failed run still reports its mode and
        // output here.
        EXPECT_NE(result.output.find(expected), std::string::npos) << mode << ": " << result.output;
    }
}

} // namespace
