// The hover arrows of the shelves: the shared controls state driven by synthesised pointer
// reports and shelf frames, the exclusion rectangles handed to card promotion, and the frame
// report a shelf publishes.

#include "Marivolt/Discover/DiscoverShelfControls.hpp"
#include "Platform/core/MainExecutor.hpp"

#include <gtest/gtest.h>

using namespace marivolt;
namespace declarative = platform::declarative;
using declarative::AnyView;
using platform::graphics::Point;
using platform::graphics::Rect;

namespace {

DiscoverShelfControlsSource source(const std::string& id, Rect frame, bool left, bool right) {
    return DiscoverShelfControlsSource{id, frame, left, right};
}

} // namespace

// The change count is cumulative over the whole test, so each step's expected number depends on
// the steps before it. It counts changes to what is visible, which is why storing sources without
// a pointer leaves it at 0.
TEST(ShelfControlsState, OnlyTheHoveredShelfShowsItsArrowsAndSmallMovesSendNothing) {
    DiscoverShelfControlsState state;
    // The host's top lies at global y 40. Pointer reports come in host coordinates and gain 40
    // before they meet the shelf frames; visible frames lose it again, so shelf a at 100 is shown
    // at 60.
    state.updateHostGlobalOrigin({0, 40});
    // Two shelves of the page, the second below the first, in global coordinates.
    state.update("a", source("a", Rect(0, 100, 800, 200), false, true)); // at its start
    state.update("b", source("b", Rect(0, 300, 800, 200), true, false)); // at its end
    state.update("fixed", std::nullopt); // a shelf that cannot scroll publishes nothing
    EXPECT_EQ(state.changeCount(), 0u) << "nothing hovered: nothing visible changes";
    EXPECT_TRUE(state.visibleControlSources().empty());

    state.updatePointerLocation(Point{400, 150}); // global y 190: shelf a
    EXPECT_EQ(state.changeCount(), 1u);
    auto visible = state.visibleControlSources();
    ASSERT_EQ(visible.size(), 1u);
    EXPECT_EQ(visible[0].sectionID, "a");
    EXPECT_EQ(visible[0].frame, Rect(0, 60, 800, 200)) << "in host coordinates";
    EXPECT_FALSE(visible[0].showsLeft);
    EXPECT_TRUE(visible[0].showsRight) << "at its start only the next arrow";

    // Four reports that must not count. Host y 160 is global 200, still inside shelf a's 100 to
    // 300, and the frame and the origin shift by 0.4 of a point at most.
    state.updatePointerLocation(Point{400.4, 150.4}); // under half a point
    state.updatePointerLocation(Point{500, 160});     // within the same shelf
    state.update("a", source("a", Rect(0.3, 100.2, 800, 200), false, true)); // jitter
    state.updateHostGlobalOrigin({0.2, 40.4});
    EXPECT_EQ(state.changeCount(), 1u) << "moves within one shelf and sub-point jitter send nothing";

    state.updatePointerLocation(Point{400, 300}); // global y 340: shelf b
    EXPECT_EQ(state.changeCount(), 2u);
    ASSERT_EQ(state.visibleControlSources().size(), 1u);
    EXPECT_EQ(state.visibleControlSources()[0].sectionID, "b");
    EXPECT_TRUE(state.visibleControlSources()[0].showsLeft) << "at its end only the previous arrow";

    state.update("a", std::nullopt); // withdrawing a shelf that is not hovered
    EXPECT_EQ(state.changeCount(), 2u);

    // Withdrawing the hovered shelf removes its arrows inside the 0.12 s ease-out.
    std::optional<declarative::Transaction> during;
    // The transaction is ambient while the notification is being sent, so the sink copies it at
    // that moment; the test reads the copy after update has returned.
    auto subscription = state.objectWillChange.sink([&](const auto&) {
        if (const auto* t = declarative::detail::ambientTransaction())
            during = *t;
    });
    state.update("b", std::nullopt);
    EXPECT_EQ(state.changeCount(), 3u);
    EXPECT_TRUE(state.visibleControlSources().empty());
    ASSERT_TRUE(during && during->animation);
    EXPECT_EQ(*during->animation, declarative::Animation::easeOut(0.12));

    state.updatePointerLocation(std::nullopt); // leaving the host
    EXPECT_FALSE(state.hoveredSectionID());
}

// The same two shelves are fed in both orders. Were the tie settled by comparing ids, one of the
// two rounds would fail: z first must give z, a first must give a.
TEST(ShelfControlsState, ATieOfTwoOverlappingShelvesGoesToTheFirstInPageOrder) {
    const Rect same(0, 100, 800, 200);
    for (const auto& order : {std::vector<std::string>{"z", "a"}, std::vector<std::string>{"a", "z"}}) {
        DiscoverShelfControlsState state;
        for (const auto& id : order)
            state.update(id, source(id, same, true, true));
        state.updatePointerLocation(Point{10, 150});
        EXPECT_EQ(state.hoveredSectionID(), std::optional<std::string>(order.front()));
    }
    // Otherwise the nearer vertical middle wins; maximum edges are outside.
    DiscoverShelfControlsState::Sources sources{{"top", source("top", Rect(0, 0, 800, 200), true, true)},
                                                {"low", source("low", Rect(0, 100, 800, 200), true, true)}};
    // Both frames contain y 120. It is 20 from the middle of top, at 100, and 80 from the middle
    // of low, at 200. At y 190 the distances are 90 and 10, so low wins.
    EXPECT_EQ(DiscoverShelfControlsState::hoveredSectionID(sources, Point{0, 120}, {0, 0}),
              std::optional<std::string>("top"));
    EXPECT_EQ(DiscoverShelfControlsState::hoveredSectionID(sources, Point{0, 190}, {0, 0}),
              std::optional<std::string>("low"));
    // y 300 is the bottom edge of low and x 800 the right edge of both, so neither point hits a
    // shelf. Half-open frames keep a point on a shared edge from belonging to two shelves.
    EXPECT_EQ(DiscoverShelfControlsState::hoveredSectionID(sources, Point{0, 300}, {0, 0}), std::nullopt);
    EXPECT_EQ(DiscoverShelfControlsState::hoveredSectionID(sources, Point{800, 150}, {0, 0}), std::nullopt);
}

// Each arrow claims 64 points of width and at most 72 of height, centred on the frame: 100 + (200
// - 72) / 2 = 164. The right one starts at 10 + 800 - 64 = 746.
TEST(ShelfControlsExclusion, RectanglesSitAtTheEdgesAtMostSeventyTwoTall) {
    const auto ltr = declarative::LayoutDirection::leftToRight;
    const auto rtl = declarative::LayoutDirection::rightToLeft;
    EXPECT_EQ(discoverShelfControlExclusionFrames(source("s", Rect(10, 100, 800, 200), true, true), ltr),
              (std::vector<Rect>{Rect(10, 164, 64, 72), Rect(746, 164, 64, 72)}));
    // At 50 points the frame is lower than 72, so the rectangle takes its whole height and starts
    // at its top.
    EXPECT_EQ(discoverShelfControlExclusionFrames(source("s", Rect(10, 100, 800, 50), false, true), ltr),
              (std::vector<Rect>{Rect(746, 100, 64, 50)}));
    EXPECT_EQ(discoverShelfControlExclusionFrames(source("s", Rect(10, 100, 800, 200), true, false), rtl),
              (std::vector<Rect>{Rect(746, 164, 64, 72)}))
        << "right to left the previous arrow is at maxX - 64";
    // The list keeps the previous arrow first in both directions, so right to left its first
    // rectangle is the right-hand one. The comparison is by position in the list.
    EXPECT_EQ(discoverShelfControlExclusionFrames(source("s", Rect(10, 100, 800, 200), true, true), rtl),
              (std::vector<Rect>{Rect(746, 164, 64, 72), Rect(10, 164, 64, 72)}));

    const std::vector<Rect> held{Rect(10, 164, 64, 72)};
    // The components differ by 0.4, 0.4, 0.3 and 0.4, all under the half point that counts as a
    // move. Exactly 0.5 does count, and so does another number of rectangles.
    EXPECT_FALSE(discoverShelfExclusionFramesChanged(held, {Rect(10.4, 164.4, 64.3, 71.6)}));
    EXPECT_TRUE(discoverShelfExclusionFramesChanged(held, {Rect(10.5, 164, 64, 72)}));
    EXPECT_TRUE(discoverShelfExclusionFramesChanged(held, {}));
}

// An empty optional from make means the shelf has no report. One failed condition is enough: each
// rejected row of the table breaks a single one and keeps the rest valid.
TEST(ShelfControlsFrameReport, DegenerateOrScrollingShelvesPublishNothing) {
    using Report = DiscoverShelfControlsFrameReport;
    const double inf = std::numeric_limits<double>::infinity();
    // Every ordered comparison with a NaN is false, so a check such as width > 0 on the size alone
    // would not catch a NaN origin. The table puts it in y, and the infinity in x.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        bool scrolling, left, right;
        Rect frame;
        bool reports;
    };
    const std::vector<Case> cases{
        {"can scroll", false, false, true, Rect(0, 100, 800, 200), true},
        {"neither direction", false, false, false, Rect(0, 100, 800, 200), false},
        {"an enclosing container scrolls", true, true, true, Rect(0, 100, 800, 200), false},
        {"zero width", false, true, true, Rect(0, 100, 0, 200), false},
        {"zero height", false, true, true, Rect(0, 100, 800, 0), false},
        {"infinite origin", false, true, true, Rect(inf, 100, 800, 200), false},
        {"no number", false, true, true, Rect(0, nan, 800, 200), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Report::make(c.scrolling, c.left, c.right, c.frame).has_value(), c.reports) << c.name;
    // Twice 0.26 is 0.52, which rounds to 1 and gives 0.5; twice 99.74 is 199.48, which rounds to
    // 199 and gives 99.5. Snapping lets small layout noise end in an equal report.
    EXPECT_EQ(Report::make(false, true, false, Rect(0.26, 99.74, 800.2, 199.9))->frame, Rect(0.5, 99.5, 800, 200))
        << "snapped to half points";

    // A withdrawn report takes the shelf out of the state.
    DiscoverShelfControlsState state;
    state.update("s", source("s", Rect(0, 0, 100, 100), true, true));
    state.updatePointerLocation(Point{50, 50});
    ASSERT_EQ(state.visibleControlSources().size(), 1u);
    state.update("s", std::nullopt);
    EXPECT_TRUE(state.visibleControlSources().empty());
    EXPECT_TRUE(state.sources().empty());
}

// ---------------------------------------------------------------------------------------------
// Pictures: a classic and a modern shelf of plain cards with the arrows of the hovered shelf
// drawn over them, in light and dark.

#include "Marivolt/Discover/DiscoverSectionView.hpp"
#include "Platform/declarative/Hosting.hpp"
#include "Platform/graphics/testing/GoldenPictures.hpp"
#include "Platform/ui/Renderer.hpp"

#include <filesystem>

// The test fills the controls state by hand and lays the overlay over the shelf, so the arrows
// stand where the case's row rectangle says, not where the shelf really laid out its cards.
TEST(ShelfPictures, ClassicAndModernShelvesWithTheirArrows) {
    const double width = 560;
    DiscoverModernShelfPresentation modern;
    modern.kind = DiscoverModernSectionKind::standard;
    modern.title = "Calm";
    modern.subtitle = std::string("Quiet scenes");
    modern.availableWidth = 720; // scale 0.8: 192-point cards
    struct Case {
        const char* golden;
        std::optional<DiscoverModernShelfPresentation> presentation;
        declarative::ColorScheme scheme;
        Rect row; // the scroll row in the picture
        double height;
    };
    // The row rectangles have to follow the shelf's layout: a classic card is 150 tall, a modern
    // one at scale 0.8 is 120 tall. A changed header height moves the row's top, 54 or 87, and
    // must be carried over here.
    const std::vector<Case> cases{
        {"shelf-classic-light", std::nullopt, declarative::ColorScheme::light, Rect(0, 54, width, 150), 220},
        {"shelf-classic-dark", std::nullopt, declarative::ColorScheme::dark, Rect(0, 54, width, 150), 220},
        {"shelf-modern-light", modern, declarative::ColorScheme::light, Rect(0, 87, width, 120), 262},
        {"shelf-modern-dark", modern, declarative::ColorScheme::dark, Rect(0, 87, width, 120), 262},
    };
    const std::vector<platform::graphics::Color> colours{
        platform::graphics::Color::sRGB(0.20, 0.45, 0.70), platform::graphics::Color::sRGB(0.85, 0.45, 0.25),
        platform::graphics::Color::sRGB(0.30, 0.65, 0.40), platform::graphics::Color::sRGB(0.55, 0.35, 0.70)};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.golden);
        std::vector<int> items{0, 1, 2, 3};
        auto shelf = DiscoverSectionView::make(
            "s", "Popular", items, [](int i) { return "w" + std::to_string(i); },
            [](int i) { return "Card " + std::to_string(i); },
            [&colours](int i) {
                return AnyView(declarative::RoundedRectangle(10, declarative::RoundedCornerStyle::continuous)
                                   .fill(declarative::Color(colours[std::size_t(i)])));
            });
        shelf.presentation = c.presentation;
        shelf.showsShowAll = true;
        auto state = std::make_shared<DiscoverShelfControlsState>();
        state->update("s", source("s", c.row, true, true));
        // The pointer goes to the middle of the row, y 129 for the classic one (54 + 75), so the
        // shelf is hovered and the overlay has something to draw.
        state->updatePointerLocation(Point{200, c.row.midY()});
        DiscoverShelfControlsOverlayLayer layer(state);
        layer.exclusionFramesForShelfControls = [](const DiscoverShelfControlsSource& s) {
            return discoverShelfControlExclusionFrames(s, declarative::LayoutDirection::leftToRight);
        };
        AnyView picture = AnyView(shelf)
                              .frame(width, c.height, declarative::Alignment::topLeading())
                              .overlay(AnyView(layer))
                              .background(AnyView(declarative::Color::system(platform::ui::SystemColor::windowBackground)))
                              .environment<declarative::ReduceMotionKey>(true);
        auto hosting = std::make_shared<declarative::HostingView>(picture);
        declarative::EnvironmentValues environment;
        environment.set<declarative::ColorSchemeKey>(c.scheme);
        hosting->setEnvironment(environment);
        hosting->setFrame(Rect(0, 0, width, c.height));
        // An update may queue work and that work may ask for another update, so draining and
        // updating alternate before the picture is taken.
        for (int i = 0; i < 3; ++i) {
            platform::core::MainExecutor::shared().runUntilIdle();
            hosting->updateNow();
        }
        platform::graphics::testing::expectMatchesGoldenIn(
            std::filesystem::path(MARIVOLT_SOURCE_DIR) / "Marivolt/Discover/tests/golden",
            platform::ui::Renderer::renderToImage(*hosting, 1), c.golden, 6, 0.002);
    }
}
