// The routing of scrolling over the hero carousel's overlay: clicks reach the overlay's
// buttons, a sideways swipe pages the carousel, a vertical one scrolls the page around it; the
// marker registers the scroll view it lies in (the last one to register keeps it), the
// passthrough forwards nothing to a hidden scroll view, and neither view takes focus, shows in
// the accessibility tree or is drawn.

#include "MarivoltUI/Hero/HeroScrollEventPassthrough.hpp"
#include "MarivoltUI/tests/HeroCarouselFixture.hpp"
#include "Platform/ui/Renderer.hpp"

using namespace marivolt;
using namespace marivolt::test;
namespace declarative = platform::declarative;
namespace ui = platform::ui;
using declarative::AnyView;
using declarative::Color;
using namespace std::chrono_literals;

namespace {

template <class V> std::vector<V*> viewsOfType(ui::View& view) {
    std::vector<V*> out;
    if (auto* typed = dynamic_cast<V*>(&view))
        out.push_back(typed);
    for (const auto& child : view.subviews())
        for (auto* found : viewsOfType<V>(*child))
            out.push_back(found);
    return out;
}

// A page that scrolls vertically: the carousel (300 high, its overlay a button at the
// bottom-left counting presses) over 900 points of plain rows.
struct PageProbe {
    CarouselProbe carousel;
    int presses = 0;
    double pageOffset = 0;
};

AnyView page(PageProbe& probe) {
    auto overlay = [&probe](const Slide&) {
        AnyView face = AnyView(Color::sRGB(0.9, 0.9, 0.9)).frame(160, 40);
        return AnyView(
                   declarative::buttonStyle(AnyView(declarative::Button(face, [&probe] { ++probe.presses; })),
                                            declarative::PlainButtonStyle{}))
            .padding(40);
    };
    AnyView hero =
        AnyView(carousel(probe.carousel, slides(3), std::nullopt, overlay, true)).frame(std::nullopt, 300);
    AnyView rest = AnyView(Color::sRGB(0.1, 0.1, 0.3)).frame(std::nullopt, 900);
    return AnyView(declarative::ScrollView(declarative::Axes::vertical, false,
                                           AnyView(declarative::VStack(
                                               declarative::HorizontalAlignment::center, 0, {hero, rest})))
                       .onScrollGeometryChange([&probe](const declarative::ScrollGeometry&,
                                                        const declarative::ScrollGeometry& now) {
                           probe.pageOffset = now.contentOffset.y;
                       }));
}

std::string valueOf(CarouselWindow& shown) {
    const auto* element = elementWithIdentifier(*shown.hosting, "hero-carousel");
    return element ? element->value : "(none)";
}

} // namespace

TEST(HeroScrollEventPassthrough, ClicksReachTheOverlayAndSwipesPageTheCarousel) {
    PageProbe probe;
    CarouselWindow shown(page(probe), {1000, 400});
    shown.advance(400ms);
    // The overlay's button: 160 x 40 at 40 points from the bottom-left of the 300-point hero.
    const double bx = 40 + 80, by = 300 - 40 - 20;
    shown.click(bx, by);
    EXPECT_EQ(probe.presses, 1);
    // A sideways swipe over the button pages the carousel; the page stays where it is.
    shown.swipe(600, bx, by);
    shown.advance(3000ms);
    EXPECT_EQ(valueOf(shown), "Item 2 of 3");
    EXPECT_EQ(probe.carousel.itemChanges, 1);
    EXPECT_EQ(probe.pageOffset, 0);
    EXPECT_EQ(probe.presses, 1);
}

TEST(HeroScrollEventPassthrough, AVerticalSwipeOverTheOverlayScrollsThePage) {
    PageProbe probe;
    CarouselWindow shown(page(probe), {1000, 400});
    shown.advance(400ms);
    const double bx = 40 + 80, by = 300 - 40 - 20;
    shown.verticalSwipe(200, bx, by);
    shown.advance(3000ms);
    EXPECT_GT(probe.pageOffset, 150);
    EXPECT_EQ(valueOf(shown), "Item 1 of 3"); // the carousel did not move
    EXPECT_EQ(probe.carousel.events.size(), 0u);
    // A mouse wheel's vertical notches over the overlay scroll the page too.
    const double before = probe.pageOffset;
    ui::Event notch;
    notch.type = ui::Event::Type::scrollWheel;
    notch.locationInWindow = {bx, by - 120};
    notch.scrollingDeltaY = 1; // back up a line
    shown.window->sendEvent(notch);
    shown.advance(400ms);
    EXPECT_LT(probe.pageOffset, before);
    EXPECT_EQ(valueOf(shown), "Item 1 of 3");
}

TEST(HeroScrollEventPassthrough, MarkersRegisterTheirScrollViewAndTheLastOneKeepsIt) {
    auto target = std::make_shared<HeroScrollEventTarget>();
    auto showFirst = std::make_shared<bool>(true);
    auto root = [&target](bool first, bool inScroll) {
        AnyView marker = AnyView(HeroScrollTargetMarker(target)).frame(100, 100);
        AnyView second =
            inScroll
                ? AnyView(declarative::ScrollView(declarative::Axes::horizontal, false,
                                                  AnyView(HeroScrollTargetMarker(target)).frame(100, 100)))
                : AnyView(Color::clear()).frame(100, 100);
        return AnyView(declarative::VStack(
            {declarative::If(first,
                             AnyView(declarative::ScrollView(declarative::Axes::horizontal, false, marker))),
             second}));
    };
    // A marker outside any scroll view registers nothing.
    {
        auto lone = std::make_shared<HeroScrollEventTarget>();
        CarouselWindow shown(AnyView(HeroScrollTargetMarker(lone)).frame(100, 100), {300, 300});
        EXPECT_EQ(lone->scrollView.lock(), nullptr);
        EXPECT_EQ(lone->owner.lock(), nullptr);
    }
    CarouselWindow shown(root(true, true), {300, 300});
    auto markers = viewsOfType<HeroScrollTargetMarker::MarkerView>(*shown.hosting);
    ASSERT_EQ(markers.size(), 2u);
    // The second marker registered last: its scroll view is the target's.
    auto* second = markers[1];
    EXPECT_EQ(target->owner.lock().get(), second);
    EXPECT_EQ(target->scrollView.lock().get(), declarative::enclosingScrollView(*second));
    // Neither view takes focus or shows in the accessibility tree; the marker is never hit.
    EXPECT_FALSE(second->acceptsFirstResponder());
    ASSERT_NE(ui::accessibilityElement(*second), nullptr);
    EXPECT_TRUE(ui::accessibilityElement(*second)->hidden);
    EXPECT_EQ(second->hitTest({50, 50}), nullptr);
    // It draws nothing, so no raster of it is made (in the carousel it spans every page).
    ui::Renderer::resetStatistics();
    ui::Renderer::renderToImage(*second, 1);
    EXPECT_EQ(ui::Renderer::statistics().rastersMade, 0u);
    // The first marker going leaves the second one's registration in place.
    shown.hosting->setRootView(root(false, true));
    shown.update();
    EXPECT_EQ(target->owner.lock().get(), second);
    EXPECT_NE(target->scrollView.lock(), nullptr);
    // The owner going clears it.
    shown.hosting->setRootView(root(false, false));
    shown.update();
    EXPECT_EQ(target->owner.lock(), nullptr);
    EXPECT_EQ(target->scrollView.lock(), nullptr);
}

TEST(HeroScrollEventPassthrough, TakesWheelEventsOnlyWhileTheScrollViewIsUsable) {
    auto target = std::make_shared<HeroScrollEventTarget>();
    AnyView scroll = AnyView(declarative::ScrollView(
        declarative::Axes::horizontal, false,
        AnyView(declarative::HStack(declarative::VerticalAlignment::center, 0,
                                    {AnyView(Color::clear()).frame(600, 100),
                                     AnyView(HeroScrollTargetMarker(target)).frame(600, 100)}))));
    AnyView overlay = AnyView(HeroScrollEventPassthrough(target));
    CarouselWindow shown(scroll.frame(300, 100).overlay(overlay), {300, 100});
    auto passthroughs = viewsOfType<HeroScrollEventPassthrough::PassthroughView>(*shown.hosting);
    ASSERT_EQ(passthroughs.size(), 1u);
    auto* passthrough = passthroughs[0];
    EXPECT_FALSE(passthrough->acceptsFirstResponder());
    EXPECT_TRUE(ui::accessibilityElement(*passthrough)->hidden);
    auto scrollView = target->scrollView.lock();
    ASSERT_NE(scrollView, nullptr);
    EXPECT_EQ(passthrough->usableScrollView(), scrollView);
    // Outside an event, or for any other event, it is not a hit target.
    EXPECT_EQ(passthrough->hitTest({150, 50}), nullptr);
    // A hidden ancestor ends the forwarding.
    scrollView->superview()->setHidden(true);
    EXPECT_EQ(passthrough->usableScrollView(), nullptr);
    scrollView->superview()->setHidden(false);
    EXPECT_EQ(passthrough->usableScrollView(), scrollView);
    scrollView->setHidden(true);
    EXPECT_EQ(passthrough->usableScrollView(), nullptr);
}
