/*
 * Checks how a shelf header looks and that its button works, then a scroll modifier that turns
 * scroll distance into a reveal fraction and decides where a gesture rests. The header tests
 * render 300 by 110 pictures, compare them with golden images and count drawn pixels. The
 * modifier's static functions are first tried on plain numbers, then the modifier runs in a hosted
 * scroll view driven by the ModifiedScroll fixture. There make() has to come first, and settle()
 * has to follow a change of offset before the binding is read. Time in the fixture is advanced by
 * hand.
 */
#include "Marivolt/DiscoverHero/DiscoverModernSectionHeader.hpp"

#include "MarivoltUI/Cards/CardScrollActivity.hpp"
#include "MarivoltUI/Diagnostics/MarivoltPerformanceIsolation.hpp"
#include "Platform/core/Clock.hpp"
#include "Platform/system/OperatingSystemVersion.hpp"

#include "Pictures.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

namespace marivolt {
namespace {

namespace declarative = platform::declarative;
namespace ui = platform::ui;
using declarative::AnyView;
using declarative::ColorScheme;
using declarative::ScrollGeometry;
using platform::graphics::Image;
using platform::graphics::Point;
using platform::graphics::Size;
using Kind = DiscoverModernSectionKind;

// --- The header ----------------------------------------------------------------------------

DiscoverModernShelfPresentation presentation(Kind kind, std::optional<std::string> subtitle = std::nullopt,
                                             std::optional<std::string> eyebrow = std::nullopt,
                                             bool isCollection = false) {
    // Title and width are fixed, so pictures differ by kind, texts and collection flag, plus the
    // action and colour scheme that header() takes.
    return {kind, "Quiet Places", std::move(subtitle), std::move(eyebrow), isCollection, 990};
}

Image header(DiscoverModernShelfPresentation p, bool showsAction, ColorScheme scheme = ColorScheme::light) {
    // The unbounded frame fills the whole picture and pins the header to its bottom left corner.
    // The row and column checks in the Variants test depend on that position.
    AnyView view = AnyView(DiscoverModernSectionHeader(std::move(p), showsAction, [] {}))
                       .frame(declarative::FlexibleFrame{.maxWidth = declarative::infinity,
                                                         .maxHeight = declarative::infinity,
                                                         .alignment = declarative::Alignment::bottomLeading()});
    // At one pixel per point: the pictures stay small.
    auto hosted = test::host(view, Size{300, 110}, scheme);
    return ui::Renderer::renderToImage(*hosted, 1);
}

// How many pixels of a column range are drawn (not transparent).
int inkIn(const Image& image, int fromX, int toX) {
    // The range excludes toX, and a pixel counts from alpha 41 of 255 up, so very faint edge
    // pixels are ignored.
    int ink = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = fromX; x < toX; ++x)
            ink += image.pixel(x, y).a > 40;
    return ink;
}

TEST(ModernSectionHeader, TypeSizesByKind) {
    using M = DiscoverModernSectionHeader::Metrics;
    // The extra parentheses are needed: without them the preprocessor would split the braced
    // values at their commas into more macro arguments. Editorial is the one kind whose last two
    // values differ from 1 and 5.
    EXPECT_EQ(DiscoverModernSectionHeader::metrics(Kind::hero), (M{34, 15, 1, 5}));
    EXPECT_EQ(DiscoverModernSectionHeader::metrics(Kind::collections), (M{22, 14, 1, 5}));
    EXPECT_EQ(DiscoverModernSectionHeader::metrics(Kind::standard), (M{17, 14, 1, 5}));
    EXPECT_EQ(DiscoverModernSectionHeader::metrics(Kind::editorial), (M{28, 14, 2, 6}));
    EXPECT_EQ(DiscoverModernSectionHeader::metrics(Kind::newest), (M{17, 14, 1, 5}));
}

TEST(ModernSectionHeader, Variants) {
    // The override lasts until the end of the test, so the pictures do not depend on the system
    // version of the machine that runs it.
    platform::system::OperatingSystemVersion::ScopedOverride version({26, 0, 0});
    const Image titleAlone = header(presentation(Kind::standard), false);
    const Image titleWithAction = header(presentation(Kind::standard), true);
    const Image collection =
        header(presentation(Kind::collections, "Hand-picked by the editors", "Curated", true), true);
    const Image collectionDark =
        header(presentation(Kind::collections, "Hand-picked by the editors", "Curated", true), true, ColorScheme::dark);
    test::expectMatchesGolden(titleAlone, "header-title");
    test::expectMatchesGolden(titleWithAction, "header-title-show-all");
    test::expectMatchesGolden(collection, "header-collection");
    test::expectMatchesGolden(collectionDark, "header-collection-dark");

    // Without the action the trailing third stays empty (the flexible space); with it, the
    // label "Show All" and its chevron are drawn there.
    const int w = titleAlone.width();
    // The picture is 300 pixels wide, so the trailing third is columns 200 to 299.
    EXPECT_EQ(inkIn(titleAlone, w * 2 / 3, w), 0);
    EXPECT_GT(inkIn(titleWithAction, w * 2 / 3, w), 50);
    // The title alone is one line at the bottom; the collection header stacks the badge, the
    // eyebrow, the title and the subtitle above it, so it reaches higher.
    auto topmostInk = [](const Image& image) {
        // Rows are scanned from the top and only in the leading half, which keeps the trailing
        // action out of the result. A small number means high up; a picture without ink gives its
        // full height, one past the last row.
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width() / 2; ++x)
                if (image.pixel(x, y).a > 40)
                    return y;
        return image.height();
    };
    EXPECT_GT(topmostInk(titleAlone), 75);
    EXPECT_LT(topmostInk(collection), 40);
}

TEST(ModernSectionHeader, ShowAllCallsTheAction) {
    // The counter is shared because the action is copied into the view; test and callback both
    // keep it alive.
    auto presses = std::make_shared<int>(0);
    AnyView view = AnyView(DiscoverModernSectionHeader(presentation(Kind::standard), true, [presses] { ++*presses; }))
                       .frame(300, 60);
    auto hosted = test::host(view, Size{300, 60});
    // The button is the trailing element, on the title's line (the header is centred).
    const Point at{280, 30};
    auto* hit = hosted->hitTest(at);
    ASSERT_NE(hit, nullptr);
    ui::Event down;
    down.type = ui::Event::Type::leftMouseDown;
    down.locationInWindow = at;
    down.clickCount = 1;
    // The release is a copy of the press, so location and click count match and the pair reads as
    // one click.
    ui::Event up = down;
    up.type = ui::Event::Type::leftMouseUp;
    hit->mouseDown(down);
    hit->mouseUp(up);
    hosted->updateNow();
    EXPECT_EQ(*presses, 1);
}

// --- The reveal fraction -------------------------------------------------------------------

ScrollGeometry at(double offset, double topInset = 0) {
    ScrollGeometry g;
    // The content offset starts at minus the inset when scrolled to the top. With offset 150 and
    // inset 52 it is 98, and adding the inset back gives the 150 the modifier should measure.
    g.contentOffset = {0, offset - topInset};
    g.contentInsets.top = topInset;
    g.containerSize = {800, 600};
    g.contentSize = {800, 4000};
    return g;
}

TEST(ModernScrollModifier, RevealFractionForDistance300) {
    struct Case {
        double offset;
        double expected;
    };
    // The fraction is offset / 300, held within 0 and 1 and rounded to hundredths: 299 gives
    // 0.9967 and so 1.0, 1 gives 0.0033 and so 0, 2 gives 0.0067 and so 0.01.
    const Case cases[] = {{0, 0}, {150, 0.5}, {299, 1.0}, {450, 1}, {-40, 0}, {1, 0}, {2, 0.01}, {100, 0.33}};
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(DiscoverModernScrollModifier::revealFraction(true, 300, at(c.offset)), c.expected) << c.offset;
        // Measured from below the top inset: the same values.
        EXPECT_DOUBLE_EQ(DiscoverModernScrollModifier::revealFraction(true, 300, at(c.offset, 52)), c.expected)
            << c.offset;
    }
    // A disabled modifier, a distance of zero or less and an offset that is not a number all give
    // 0, so no division result such as NaN or infinity reaches the binding.
    EXPECT_EQ(DiscoverModernScrollModifier::revealFraction(false, 300, at(150)), 0);
    EXPECT_EQ(DiscoverModernScrollModifier::revealFraction(true, 0, at(150)), 0);
    EXPECT_EQ(DiscoverModernScrollModifier::revealFraction(true, -10, at(150)), 0);
    EXPECT_EQ(DiscoverModernScrollModifier::revealFraction(true, 300, at(std::nan(""))), 0);
}

TEST(ModernScrollModifier, SnapTargets) {
    struct Case {
        double y, expected;
    };
    // Only offsets strictly between 0 and 300 move. The midpoint itself goes forward, so 150 ends
    // at 300 and 149 at 0, while 450 and the overscrolled -20 stay as they are.
    const Case cases[] = {{149, 0}, {150, 300}, {1, 0}, {299, 300}, {0, 0}, {300, 300}, {450, 450}, {-20, -20}};
    for (const auto& c : cases)
        EXPECT_EQ(DiscoverHeroRevealSnapBehavior::snapped(c.y, 300), c.expected) << c.y;
    // With a distance of 0 there is nothing to snap to, so the offset comes back unchanged.
    EXPECT_EQ(DiscoverHeroRevealSnapBehavior::snapped(149, 0), 149);
}

// A real scroll view on the manual clock under the modifier: wheel gestures with phases move it,
// the modifier's observer writes the binding, its behaviour decides where each gesture rests.
struct ModifiedScroll : ::testing::Test {
    // Member order matters: the scoped default refers to the clock, so the clock comes first.
    // Members are destroyed in reverse, so the view goes while the manual clock is still in place.
    platform::core::ManualClock clock;
    platform::core::ScopedDefaultClock scoped{clock};
    std::shared_ptr<double> reveal = std::make_shared<double>(0);
    std::shared_ptr<int> writes = std::make_shared<int>(0);
    std::shared_ptr<declarative::HostingView> view;

    void make(bool enabled, unsigned axes = declarative::Axes::vertical) {
        auto r = reveal;
        auto w = writes;
        // The setter counts each write, even one that repeats the old value; that is how a test
        // can tell "not written" from "written with the same number".
        auto binding = declarative::Binding<double>::make([r] { return *r; }, [r, w](const double& v) {
            *r = v;
            ++*w;
        });
        const bool vertical = axes & declarative::Axes::vertical;
        // The content is 5000 points long along the scrolled axis, far more than the view shows,
        // so the offsets used here never reach the end.
        AnyView content = AnyView(declarative::Color::black()).frame(vertical ? 100 : 5000, vertical ? 5000 : 100);
        AnyView scroll = AnyView(declarative::ScrollView(axes, content))
                             .modifier(DiscoverModernScrollModifier{enabled, 300, binding});
        view = test::host(scroll, Size{100, 500});
        settle();
    }
    // The result is dereferenced unchecked, so make() must have built a tree with a scroll node in
    // it.
    declarative::ScrollNode& scroll() { return *find(*view->graph().root()); }
    static declarative::ScrollNode* find(declarative::Node& node) {
        if (auto* s = dynamic_cast<declarative::ScrollNode*>(&node))
            return s;
        declarative::ScrollNode* found = nullptr;
        // The walk is depth first and keeps the first match; once one is found, the remaining
        // siblings are not searched.
        node.forEachChild([&](declarative::Node& child) {
            if (!found)
                found = find(child);
        });
        return found;
    }
    void settle() {
        // The queue is drained on both sides of the update: first so the update sees finished
        // work, then to run whatever the update itself queued.
        platform::core::MainExecutor::shared().runUntilIdle();
        view->updateNow();
        platform::core::MainExecutor::shared().runUntilIdle();
    }
    void send(double dx, double dy, ui::Event::Phase phase) {
        ui::Event e;
        e.type = ui::Event::Type::scrollWheel;
        e.scrollingDeltaX = dx;
        e.scrollingDeltaY = dy;
        e.hasPreciseScrollingDeltas = true;
        e.phase = phase;
        // The event goes straight to the hosting view's first subview, without hit testing; at()
        // throws if there is none.
        view->subviews().at(0)->scrollWheel(e);
        settle();
    }
    // A slow drag by `distance` points that is then let go (no flick): where does it rest?
    double restAfterDrag(double distance, bool horizontal = false) {
        // Deltas are the negative of the distance, so dragging by 149 sends -149 and raises the
        // offset to 149. The zero delta at the end leaves no speed to carry on with.
        send(horizontal ? -distance : 0, horizontal ? 0 : -distance, ui::Event::Phase::began);
        send(0, 0, ui::Event::Phase::ended);
        // Three seconds on the manual clock let the movement to the resting place finish before
        // the offset is read.
        clock.advance(std::chrono::seconds(3));
        settle();
        return horizontal ? scroll().contentOffset().x : scroll().contentOffset().y;
    }
    // Whether the vertical scroller shows in the middle of a drag.
    bool indicatorWhileDragging() {
        toTop();
        send(0, -50, ui::Event::Phase::began);
        // The scroller has to be looked up between the two phases, while the drag is still held.
        // The gesture is then ended and settled so the next one starts from rest.
        const bool shown = scroll().indicator(declarative::Axis::vertical) != nullptr;
        send(0, 0, ui::Event::Phase::ended);
        clock.advance(std::chrono::seconds(3));
        settle();
        return shown;
    }
    void toTop() {
        scroll().setContentOffset({0, 0});
        settle();
    }
};

TEST_F(ModifiedScroll, RestsBeforeOrAfterTheRevealDistance) {
    make(true);
    struct Case {
        double drag, rest, reveal;
    };
    const Case cases[] = {{149, 0, 0}, {150, 300, 1}, {0, 0, 0}, {300, 300, 1}, {420, 420, 1}};
    for (const auto& c : cases) {
        toTop();
        EXPECT_EQ(restAfterDrag(c.drag), c.rest) << c.drag;
        // At rest the fraction is whole in each case: 300 / 300 is 1, and 420 is beyond the
        // distance and capped at 1.
        EXPECT_EQ(*reveal, c.reveal) << c.drag;
    }
    // Indicators are hidden while the reveal is on.
    EXPECT_FALSE(indicatorWhileDragging());
}

TEST_F(ModifiedScroll, CardHoverPausesWhileItScrolls) {
    make(true);
    auto& scrolling = CardPromotionScrollState::shared();
    // The counter is shared across the process, so the test compares with its starting value and
    // not with zero.
    const int before = scrolling.count();
    send(0, -40, ui::Event::Phase::began);
    EXPECT_EQ(scrolling.count(), before + 1);
    send(0, 0, ui::Event::Phase::ended);
    clock.advance(std::chrono::seconds(3));
    settle();
    EXPECT_EQ(scrolling.count(), before);
}

TEST_F(ModifiedScroll, TheBindingFollowsInHundredths) {
    make(true);
    // Held mid-gesture (not let go), the offsets of the table.
    struct Case {
        double offset, reveal;
    };
    const Case cases[] = {{150, 0.5}, {299, 1.0}, {100, 0.33}, {0, 0}};
    for (const auto& c : cases) {
        scroll().setContentOffset({0, c.offset});
        settle();
        EXPECT_DOUBLE_EQ(*reveal, c.reveal) << c.offset;
    }
    // The same value again writes nothing.
    const int before = *writes;
    // The table ended at 0, and 0.4 / 300 is 0.0013, which rounds to 0 again.
    scroll().setContentOffset({0, 0.4});
    settle();
    EXPECT_EQ(*writes, before);
}

TEST_F(ModifiedScroll, DisabledNothingSnapsAndTheRevealStays) {
    make(false);
    // With the modifier enabled the same drag would return to 0.
    EXPECT_EQ(restAfterDrag(149), 149);
    EXPECT_EQ(*reveal, 0);
    EXPECT_TRUE(indicatorWhileDragging());
}

TEST_F(ModifiedScroll, AHorizontalOnlyScrollIsNeverSnapped) {
    make(true, declarative::Axes::horizontal);
    // The modifier is enabled here; the horizontal axis alone keeps 149 from snapping and the
    // reveal at 0.
    EXPECT_EQ(restAfterDrag(149, true), 149);
    EXPECT_EQ(*reveal, 0);
}

// The performance mode is read once per process: the frozen case runs in a child, this test
// executable again with "freezeAtmosphere" set, running only the check below.
TEST_F(ModifiedScroll, FreezeAtmosphereLeavesTheBindingAlone) {
    const char* mode = std::getenv(MarivoltPerformanceIsolation::modeEnvironmentKey);
    // The null check must come first, since building a string from a null pointer is undefined.
    // This branch returns before the command below, so the child does not start a child of its
    // own.
    if (mode && std::string(mode).find(DiscoverModernScrollModifier::freezeAtmosphereMode) != std::string::npos) {
        make(true);
        scroll().setContentOffset({0, 150});
        settle();
        EXPECT_EQ(*reveal, 0);
        EXPECT_EQ(*writes, 0);
        // Snapping still works: only the reveal is frozen.
        toTop();
        // 200 is past the midpoint of 150, so it goes on to 300, where an unfrozen reveal would be
        // 1.
        EXPECT_EQ(restAfterDrag(200), 300);
        EXPECT_EQ(*reveal, 0);
        return;
    }
    // The process id is spelled out because /proc/self would name the shell or whatever it runs.
    // The mode text must contain freezeAtmosphereMode, or the child would miss the branch above.
    // The filter keeps out tests that expect the reveal to move.
    const std::string command = std::string(MarivoltPerformanceIsolation::modeEnvironmentKey) +
                                "=freezeAtmosphere /proc/" + std::to_string(::getpid()) +
                                "/exe --gtest_filter=ModifiedScroll.FreezeAtmosphere* >/dev/null 2>&1";
    // The child's output is discarded, so a failure there shows here only as a nonzero status.
    EXPECT_EQ(std::system(command.c_str()), 0);
    make(true);
    scroll().setContentOffset({0, 150});
    settle();
    EXPECT_EQ(*reveal, 0.5);
}

} // namespace
} // namespace marivolt
