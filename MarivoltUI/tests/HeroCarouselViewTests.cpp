// The hero carousel in a real offscreen window on the manual clock: its accessibility, its
// buttons at the ends, the starting item, keyboard focus and the ring, the arrow keys, what a
// swipe reports, resizing and the alignment after it, reduced motion, a screen reader, and a
// carousel that leaves its window during the alignment and comes back.

#include "MarivoltUI/tests/HeroCarouselFixture.hpp"
#include "MarivoltUI/tests/Pictures.hpp"

#include "Platform/core/MainExecutor.hpp"
#include "Platform/ui/Renderer.hpp"
#include "Platform/ui/ScreenReader.hpp"

#include <algorithm>
#include <functional>
#include <string>
#include <typeinfo>
#include <vector>
#include <map>

using namespace marivolt;
using namespace marivolt::test;
namespace declarative = platform::declarative;
namespace ui = platform::ui;
using declarative::AnyView;
using namespace std::chrono_literals;

namespace {

constexpr platform::graphics::Size kWindow{1000, 300};

std::string valueOf(CarouselWindow& shown) {
    const auto* element = elementWithIdentifier(*shown.hosting, "hero-carousel");
    return element ? element->value : "(none)";
}

bool has(CarouselWindow& shown, const std::string& identifier) {
    return viewWithIdentifier(*shown.hosting, identifier) != nullptr;
}

// Whether the focus ring's blue shows on the carousel's left edge (2 to 5 points in), against
// the page beside it (above the buttons).
bool ringShows(CarouselWindow& shown) {
    const auto image = ui::Renderer::renderToImage(*shown.hosting, 1);
    return int(image.pixel(3, 60).b) - int(image.pixel(20, 60).b) > 60;
}

} // namespace

TEST(HeroCarouselView, EmptyAndSingleItemCarousels) {
    CarouselProbe probe;
    {
        CarouselWindow shown(AnyView(carousel(probe, {})), kWindow);
        EXPECT_EQ(valueOf(shown), "No items");
        EXPECT_FALSE(has(shown, "hero-previous"));
        EXPECT_FALSE(has(shown, "hero-next"));
        EXPECT_FALSE(declarative::focus::hasFocusable(shown.hosting->graph()));
        shown.key(ui::KeyCode::rightArrow);
        shown.swipe(400);
        shown.advance(1000ms);
        EXPECT_EQ(probe.itemChanges, 0);
        for (double p : probe.progress)
            EXPECT_EQ(p, 0);
    }
    probe = {};
    CarouselWindow shown(AnyView(carousel(probe, slides(1))), kWindow);
    EXPECT_EQ(valueOf(shown), "Item 1 of 1");
    EXPECT_FALSE(has(shown, "hero-previous"));
    EXPECT_FALSE(has(shown, "hero-next"));
    EXPECT_FALSE(declarative::focus::hasFocusable(shown.hosting->graph()));
    shown.swipe(600);
    shown.advance(1000ms);
    EXPECT_EQ(valueOf(shown), "Item 1 of 1");
    EXPECT_EQ(probe.itemChanges, 0);
}

TEST(HeroCarouselView, StartingItemAndTheButtonsAtTheEnds) {
    struct Case {
        int count;
        std::optional<int> initial;
        std::string value;
        bool previous, next;
    } cases[] = {
        {4, std::nullopt, "Item 1 of 4", false, true},
        {4, 3, "Item 3 of 4", true, true},
        {4, 4, "Item 4 of 4", true, false},
        {4, 42, "Item 1 of 4", false, true}, // not among the items: the first
        {2, 2, "Item 2 of 2", true, false},
    };
    for (const auto& c : cases) {
        CarouselProbe probe;
        CarouselWindow shown(AnyView(carousel(probe, slides(c.count), c.initial)), kWindow);
        shown.advance(400ms); // past the first alignment
        EXPECT_EQ(valueOf(shown), c.value) << c.value;
        EXPECT_EQ(has(shown, "hero-previous"), c.previous) << c.value;
        EXPECT_EQ(has(shown, "hero-next"), c.next) << c.value;
        EXPECT_EQ(probe.itemChanges, 0) << "the starting item is not reported";
        const auto* element = elementWithIdentifier(*shown.hosting, "hero-carousel");
        ASSERT_NE(element, nullptr);
        EXPECT_EQ(element->label, "Featured carousel");
    }
}

TEST(HeroCarouselView, AFlickReportsEngagementProgressReleaseAndOneNewItem) {
    CarouselProbe probe;
    CarouselWindow shown(AnyView(carousel(probe, slides(4))), kWindow);
    shown.advance(400ms);
    probe = {};
    shown.swipe(400); // past half a page, released with speed: on to the next page
    shown.advance(3000ms);
    EXPECT_EQ(valueOf(shown), "Item 2 of 4");
    // Engaged once, the position as it moves, released, the offset put exactly on the page it
    // came to rest on, then the one new item.
    const std::vector<std::string> expected{"engaged", "progress", "released", "progress", "item 2"};
    EXPECT_EQ(probe.events, expected);
    ASSERT_GE(probe.progress.size(), 3u);
    EXPECT_DOUBLE_EQ(probe.progress.back(), 1.0);
    EXPECT_TRUE(std::is_sorted(probe.progress.begin(), probe.progress.end() - 1))
        << ::testing::PrintToString(probe.progress);
    // A drag far enough for several pages moves one page.
    probe = {};
    shown.swipe(1600);
    shown.advance(3000ms);
    EXPECT_EQ(valueOf(shown), "Item 3 of 4");
    EXPECT_EQ(probe.itemChanges, 1);
    // A slow drag of a fifth of a page returns to where it began and reports no item.
    probe = {};
    shown.swipe(140, 500, 150, 40);
    shown.advance(3000ms);
    EXPECT_EQ(valueOf(shown), "Item 3 of 4");
    EXPECT_EQ(probe.itemChanges, 0);
}

TEST(HeroCarouselView, ArrowKeysActOnlyWhileThePartsOfTheCarouselHaveFocus) {
    CarouselProbe probe;
    CarouselWindow shown(AnyView(carousel(probe, slides(3))), kWindow);
    shown.advance(400ms);
    EXPECT_FALSE(shown.key(ui::KeyCode::rightArrow));
    shown.advance(600ms);
    EXPECT_EQ(valueOf(shown), "Item 1 of 3");
    EXPECT_FALSE(ringShows(shown));

    // Tab focuses the carousel and shows the ring; the right arrow moves on.
    shown.key(ui::KeyCode::tab);
    EXPECT_TRUE(ringShows(shown));
    EXPECT_TRUE(shown.key(ui::KeyCode::rightArrow));
    shown.advance(1000ms);
    EXPECT_EQ(valueOf(shown), "Item 2 of 3");
    EXPECT_EQ(probe.events.back(), "item 2");

    // Tab on to the buttons (previous, then next): no ring while a button has focus. The right
    // arrow on the next button of the second-to-last item moves to the last item, whose next
    // button goes, and focus comes back to the carousel with the ring.
    shown.key(ui::KeyCode::tab);
    shown.key(ui::KeyCode::tab);
    EXPECT_FALSE(ringShows(shown));
    EXPECT_TRUE(has(shown, "hero-next"));
    EXPECT_TRUE(shown.key(ui::KeyCode::rightArrow));
    shown.advance(1000ms);
    EXPECT_EQ(valueOf(shown), "Item 3 of 3");
    EXPECT_FALSE(has(shown, "hero-next"));
    EXPECT_TRUE(ringShows(shown));
    EXPECT_TRUE(shown.key(ui::KeyCode::leftArrow)); // still the carousel's
    shown.advance(1000ms);
    EXPECT_EQ(valueOf(shown), "Item 2 of 3");
}

TEST(HeroCarouselView, AClickOnANextButtonFocusesItWithoutARingAndSteps) {
    CarouselProbe probe;
    CarouselWindow shown(AnyView(carousel(probe, slides(3))), kWindow);
    shown.advance(400ms);
    shown.hover(500, 150); // the buttons show while the pointer is over the carousel
    const auto* next = viewWithIdentifier(*shown.hosting, "hero-next");
    ASSERT_NE(next, nullptr);
    const auto at = centreInWindow(*next);
    EXPECT_GT(at.x, 900); // at the trailing edge
    shown.click(at.x, at.y);
    shown.advance(1000ms);
    EXPECT_EQ(valueOf(shown), "Item 2 of 3");
    EXPECT_FALSE(ringShows(shown));
    // The adjustable action steps as well, both ways.
    auto* element = elementWithIdentifier(*shown.hosting, "hero-carousel");
    ASSERT_NE(element, nullptr);
    ASSERT_TRUE(element->increment);
    element->increment();
    shown.advance(1000ms);
    EXPECT_EQ(valueOf(shown), "Item 3 of 3");
    elementWithIdentifier(*shown.hosting, "hero-carousel")->decrement();
    shown.advance(1000ms);
    EXPECT_EQ(valueOf(shown), "Item 2 of 3");
}

TEST(HeroCarouselView, ButtonsHideWithoutThePointerUnlessAScreenReaderRuns) {
    for (bool reader : {false, true}) {
        ui::setScreenReaderEnabledOverride(reader);
        CarouselProbe probe;
        CarouselWindow shown(AnyView(carousel(probe, slides(3))), kWindow);
        shown.advance(400ms);
        const auto* next = viewWithIdentifier(*shown.hosting, "hero-next");
        ASSERT_NE(next, nullptr);
        const auto at = centreInWindow(*next);
        // Asked without moving the pointer there (which would show them).
        auto* parent = shown.hosting->superview();
        auto* hit = shown.hosting->hitTest(parent ? parent->convertPoint(at, nullptr) : at);
        bool onButton = false;
        for (auto* v = hit; v; v = v->superview())
            onButton = onButton || v == next;
        EXPECT_EQ(onButton, reader) << reader;
    }
    ui::setScreenReaderEnabledOverride(std::nullopt);
}

TEST(HeroCarouselView, ResizingRealignsWithoutTakingItForAUserScroll) {
    CarouselProbe probe;
    CarouselWindow shown(AnyView(carousel(probe, slides(4), 2)), kWindow);
    shown.advance(400ms);
    probe = {};
    // Half a point: nothing at all.
    shown.hosting->setFrame({0, 0, 1000.4, 300});
    shown.advance(400ms);
    EXPECT_TRUE(probe.events.empty());
    // 300 points narrower: the offset is put on the current item at once and 140 ms later the
    // scroll view follows, its own scrolling reported to nobody.
    shown.hosting->setFrame({0, 0, 700, 300});
    shown.advance(400ms);
    EXPECT_TRUE(probe.events.empty());
    EXPECT_EQ(valueOf(shown), "Item 2 of 4");
    // Swipes count again afterwards, with the new width's pages.
    shown.swipe(600);
    shown.advance(3000ms);
    EXPECT_EQ(valueOf(shown), "Item 3 of 4");
    EXPECT_EQ(probe.itemChanges, 1);
}

TEST(HeroCarouselView, SwipesDuringTheAlignmentAreIgnored) {
    CarouselProbe probe;
    CarouselWindow shown(AnyView(carousel(probe, slides(4))), kWindow);
    shown.advance(400ms);
    probe = {};
    shown.hosting->setFrame({0, 0, 800, 300});
    shown.update();
    shown.swipe(100); // within the 200 ms of the alignment
    EXPECT_TRUE(probe.events.empty());
}

TEST(HeroCarouselView, ReducedMotionStepsWithAShortEaseAndNoSlide) {
    // A step's scroll at 0.2 s: done with reduced motion, still moving on the spring.
    for (bool reduce : {true, false}) {
        CarouselProbe probe;
        declarative::EnvironmentValues environment;
        environment.set<declarative::ReduceMotionKey>(reduce);
        CarouselWindow shown(AnyView(carousel(probe, slides(3))), kWindow, environment);
        shown.advance(400ms);
        shown.key(ui::KeyCode::tab);
        shown.key(ui::KeyCode::rightArrow);
        shown.advance(224ms);
        ASSERT_FALSE(probe.progress.empty()) << reduce;
        if (reduce)
            EXPECT_NEAR(probe.progress.back(), 1.0, 1e-6);
        else
            EXPECT_LT(probe.progress.back(), 0.995);
        shown.advance(3000ms);
        EXPECT_EQ(valueOf(shown), "Item 2 of 3");
    }
}

TEST(HeroCarouselView, ACarouselThatLeavesItsWindowDuringTheAlignmentFollowsSwipesWhenBack) {
    CarouselProbe probe;
    CarouselWindow shown(AnyView(carousel(probe, slides(4))), kWindow);
    shown.advance(400ms);
    // Resized, then out of the window within the alignment's 200 ms, and back.
    shown.hosting->setFrame({0, 0, 900, 300});
    shown.advance(48ms);
    auto placeholder = std::make_shared<ui::View>();
    shown.window->setContentView(placeholder);
    shown.update();
    shown.advance(400ms);
    shown.window->setContentView(shown.hosting);
    shown.hosting->setFrame({0, 0, 900, 300});
    shown.advance(400ms);
    probe = {};
    shown.swipe(500, 450);
    shown.advance(3000ms);
    EXPECT_EQ(valueOf(shown), "Item 2 of 4");
    EXPECT_EQ(probe.itemChanges, 1);
}

TEST(HeroCarouselModel, ADisappearanceDuringTheAlignmentLeavesNoAlignmentPending) {
    // The state on its own, driven as the ghost scroll view drives it.
    platform::core::ManualClock clock;
    platform::core::ScopedDefaultClock scoped(clock);
    auto model = std::make_shared<HeroCarouselModel>(declarative::IdentityValue(1));
    model->ids = {declarative::IdentityValue(1), declarative::IdentityValue(2)};
    model->appeared();
    model->widthChanged(1000);
    EXPECT_EQ(model->layoutAdjustmentGeneration, 1);
    model->disappeared();
    // No alignment is pending once it went: nothing is left waiting to switch the handlers back on.
    EXPECT_EQ(model->layoutAdjustmentGeneration, 0);
    clock.advance(400ms);
    platform::core::MainExecutor::shared().runUntilIdle();
    EXPECT_EQ(model->layoutAdjustmentGeneration, 0);
    // Shown again: a fresh alignment, after which a report moves the carousel.
    model->appeared();
    EXPECT_EQ(model->layoutAdjustmentGeneration, 1);
    for (int i = 0; i < 20; ++i) {
        clock.advance(16ms);
        platform::core::MainExecutor::shared().runUntilIdle();
    }
    EXPECT_EQ(model->layoutAdjustmentGeneration, 0);
    model->metricsChanged({150 + 700, 0, 0});
    EXPECT_EQ(model->currentIndex(), 1u);
    // Width 0 (before the first measurement): reports are ignored.
    auto unmeasured = std::make_shared<HeroCarouselModel>(declarative::IdentityValue(1));
    unmeasured->ids = model->ids;
    unmeasured->appeared();
    unmeasured->metricsChanged({850, 0, 0});
    EXPECT_EQ(unmeasured->currentIndex(), 0u);
    EXPECT_EQ(unmeasured->geometry().pageWidth(), 1);
    EXPECT_EQ(unmeasured->geometry().sideInset(), 0);
    EXPECT_EQ(unmeasured->geometry().slideDistance(), 240);
}

TEST(HeroCarouselView, PagesKeepTheirViewsAndRastersWhileTheyPage) {
    // A held swipe from the first page past the middle of the way to the second, drawn at each
    // step as the window would: the pages showing stay the same views when the current item
    // changes under them (each appears once), and a step that only slides and fades them makes
    // no raster of a page (its picture and extended edges are kept).
    std::map<int, int> appearances;
    auto page = [&appearances](const Slide& slide) {
        return slidePage(slide).onAppear([&appearances, id = slide.id] { ++appearances[id]; });
    };
    CarouselProbe probe;
    CarouselWindow shown(
        AnyView(HeroCarouselView<Slide>(slides(3), std::nullopt, probe.onItem(), probe.onEngagement(),
                                        probe.onProgress(), false, false, 6, true, false, page,
                                        [](const Slide&) { return AnyView(declarative::EmptyView()); })),
        kWindow);
    shown.advance(400ms);
    const double pageWidth = HeroCarouselGeometry{kWindow.width}.pageWidth();
    const double pagePixels = kWindow.width * kWindow.height;
    auto send = [&](ui::Event::Phase phase, double points) {
        ui::Event e;
        e.type = ui::Event::Type::scrollWheel;
        e.locationInWindow = {500, 150};
        e.hasPreciseScrollingDeltas = true;
        e.phase = phase;
        e.scrollingDeltaX = -points;
        shown.window->sendEvent(e);
        shown.update();
    };
    send(ui::Event::Phase::began, 0);
    (void)ui::Renderer::renderToImage(*shown.hosting, 1);
    constexpr int kSteps = 16;
    std::vector<double> pixelsMade;
    for (int step = 1; step <= kSteps; ++step) {
        send(ui::Event::Phase::changed, 0.05 * pageWidth);
        ui::Renderer::resetStatistics();
        (void)ui::Renderer::renderToImage(*shown.hosting, 1);
        pixelsMade.push_back(double(ui::Renderer::statistics().rasterPixels));
    }
    ASSERT_FALSE(probe.progress.empty());
    EXPECT_GT(probe.progress.back(), 0.7) << "the swipe went past the middle";
    EXPECT_EQ(appearances[1], 1);
    EXPECT_EQ(appearances[2], 1);
    // The second item's other neighbour joins once it is current, without showing.
    EXPECT_EQ(appearances[3], 1);
    // The second page comes in at the first step: its raster is made then, and never again (the
    // scroll view's own content, narrower than a page, may still come in beneath).
    for (std::size_t i = 1; i < pixelsMade.size(); ++i)
        EXPECT_LT(pixelsMade[i], pagePixels) << "step " << i + 1 << ": " << pixelsMade[i] << " pixels";
    send(ui::Event::Phase::ended, 0);
}

TEST(HeroCarouselView, ItsInvisiblePartsDrawNothing) {
    // The focus target and the scroll view's page cells show nothing: a carousel without its page
    // layer and with overlays that draw nothing makes no raster of any size (a clear fill of the
    // carousel's size and one of each page's width would be made and composited at every frame).
    CarouselProbe probe;
    const auto nothing = [](const Slide&) { return AnyView(declarative::EmptyView()); };
    CarouselWindow shown(
        AnyView(HeroCarouselView<Slide>(slides(3), std::nullopt, probe.onItem(), probe.onEngagement(),
                                        probe.onProgress(), false, false, 6, false, false, nothing, nothing)),
        kWindow);
    shown.advance(400ms);
    ui::Renderer::resetStatistics();
    (void)ui::Renderer::renderToImage(*shown.hosting, 1);
    EXPECT_LT(ui::Renderer::statistics().rasterPixels, std::uint64_t(kWindow.width));
    EXPECT_GT(ui::Renderer::statistics().nodesDrawn, 0u);
    // Nor does anything of the carousel's size wait in the tree at no opacity: it never shows,
    // yet whatever makes rasters ahead for what waits to fade in would make one of its size.
    std::vector<std::string> waiting;
    const std::function<void(const ui::View&)> walk = [&](const ui::View& view) {
        if (view.isHidden())
            return;
        const auto size = view.frame().size;
        if (view.alphaValue() <= 0 && size.width * size.height >= 0.5 * kWindow.width * kWindow.height)
            waiting.push_back(typeid(view).name());
        for (const auto& child : view.subviews())
            walk(*child);
    };
    walk(*shown.hosting);
    // The focus target is still there for Tab and for assistive technology, as large as the
    // carousel (its fill is hidden, not the target).
    const auto* target = viewWithIdentifier(*shown.hosting, "hero-navigation");
    ASSERT_NE(target, nullptr);
    EXPECT_FALSE(target->isHiddenOrHasHiddenAncestor());
    EXPECT_EQ(target->frame().size.width, kWindow.width);
    EXPECT_EQ(target->frame().size.height, kWindow.height);
    EXPECT_TRUE(waiting.empty()) << waiting.size() << " views of about the carousel's size at no opacity, the first "
                                 << (waiting.empty() ? "" : waiting.front());
}

TEST(HeroCarouselView, ANeighbourComesBackWithItsRasterAfterTheCarouselRests) {
    // Shown on the first page, then swiped on to the second and left to rest there: swiping back,
    // the first page comes in as the view it was, with its raster. The first frame makes one
    // raster: the second page's, which fades from then on (a group of it with its bleed).
    std::map<int, int> appearances;
    auto page = [&appearances](const Slide& slide) {
        return slidePage(slide).onAppear([&appearances, id = slide.id] { ++appearances[id]; });
    };
    CarouselProbe probe;
    CarouselWindow shown(
        AnyView(HeroCarouselView<Slide>(slides(3), std::nullopt, probe.onItem(), probe.onEngagement(),
                                        probe.onProgress(), false, false, 6, true, false, page,
                                        [](const Slide&) { return AnyView(declarative::EmptyView()); })),
        kWindow);
    shown.advance(400ms);
    (void)ui::Renderer::renderToImage(*shown.hosting, 1);
    shown.swipe(400);
    shown.advance(3000ms);
    ASSERT_EQ(probe.itemChanges, 1);
    (void)ui::Renderer::renderToImage(*shown.hosting, 1);
    const double pageWidth = HeroCarouselGeometry{kWindow.width}.pageWidth();
    auto send = [&](ui::Event::Phase phase, double points) {
        ui::Event e;
        e.type = ui::Event::Type::scrollWheel;
        e.locationInWindow = {500, 150};
        e.hasPreciseScrollingDeltas = true;
        e.phase = phase;
        e.scrollingDeltaX = -points;
        shown.window->sendEvent(e);
        shown.update();
    };
    send(ui::Event::Phase::began, 0);
    const double fadingGroupPixels =
        (kWindow.width + 2 * HeroCarouselGeometry{kWindow.width}.horizontalBleed()) * kWindow.height;
    for (int step = 1; step <= 4; ++step) {
        send(ui::Event::Phase::changed, -0.05 * pageWidth);
        ui::Renderer::resetStatistics();
        (void)ui::Renderer::renderToImage(*shown.hosting, 1);
        EXPECT_LT(double(ui::Renderer::statistics().rasterPixels),
                  (step == 1 ? fadingGroupPixels : 0) + kWindow.width * kWindow.height / 2)
            << "step " << step;
    }
    EXPECT_LT(probe.progress.back(), 1.0) << "the swipe went back";
    EXPECT_EQ(appearances[1], 1);
    send(ui::Event::Phase::ended, 0);
}

TEST(HeroCarouselView, NeighboursKeptAtNoOpacityAreHiddenFromAccessibility) {
    // At rest on the second of three pages both neighbours stay in the stack unseen: their
    // elements are hidden; swiping towards the third, it shows and is exposed.
    auto page = [](const Slide& slide) {
        return declarative::accessibilityIdentifier(slidePage(slide), "page-" + std::to_string(slide.id));
    };
    CarouselProbe probe;
    CarouselWindow shown(
        AnyView(HeroCarouselView<Slide>(slides(3), 2, probe.onItem(), probe.onEngagement(),
                                        probe.onProgress(), false, false, 6, true, false, page,
                                        [](const Slide&) { return AnyView(declarative::EmptyView()); })),
        kWindow);
    shown.advance(400ms);
    const auto exposed = [&](const std::string& identifier) {
        const auto* view = viewWithIdentifier(*shown.hosting, identifier);
        if (!view)
            return false;
        for (const auto* v = view; v; v = v->superview())
            if (const auto* element = ui::accessibilityElement(*v); element && element->hidden)
                return false;
        return true;
    };
    EXPECT_NE(viewWithIdentifier(*shown.hosting, "page-1"), nullptr) << "kept in the stack";
    EXPECT_NE(viewWithIdentifier(*shown.hosting, "page-3"), nullptr) << "kept in the stack";
    EXPECT_TRUE(exposed("page-2"));
    EXPECT_FALSE(exposed("page-1"));
    EXPECT_FALSE(exposed("page-3"));
    ui::Event e;
    e.type = ui::Event::Type::scrollWheel;
    e.locationInWindow = {500, 150};
    e.hasPreciseScrollingDeltas = true;
    e.phase = ui::Event::Phase::began;
    shown.window->sendEvent(e);
    e.phase = ui::Event::Phase::changed;
    e.scrollingDeltaX = -100;
    shown.window->sendEvent(e);
    shown.update();
    EXPECT_TRUE(exposed("page-3"));
    EXPECT_FALSE(exposed("page-1"));
    e.phase = ui::Event::Phase::ended;
    e.scrollingDeltaX = 0;
    shown.window->sendEvent(e);
}
