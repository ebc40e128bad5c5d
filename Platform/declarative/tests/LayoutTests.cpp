// Layout as tables of cases: the frames of placed views, checked numerically.

#include "Platform/declarative/tests/TestSupport.hpp"

#include <cmath>

namespace platform::declarative::test {
namespace {

// Each case builds a small view tree, hosts it at a given size and compares the frames of the
// drawn views with numbers worked out by hand. A case flows from the tables through the
// parameterized test, which calls `make`, hosts the result and checks count and order before
// coordinates. Expected frames are measured from the host's corner, not from the parent stack.
// Below the tables, separate tests cover what a single list of frames cannot: text compression, a
// custom wrapping layout, and measuring again after a state change.
struct LayoutCase {
    const char* name;
    // A factory rather than a view, so that the tree is built when the test body runs, not when
    // the tables are registered.
    std::function<AnyView()> make;
    Size host;
    std::vector<Rect> expected; // frames of the drawn views, in drawing order
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// `LayoutCase`; without it a failing case would print as raw bytes.
void PrintTo(const LayoutCase& c, std::ostream* os) {
    *os << c.name;
}

class DeclarativeLayoutTable : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(DeclarativeLayoutTable, PlacesViewsAtTheExpectedFrames) {
    auto& c = GetParam();
    auto view = host(c.make(), c.host);
    auto got = frames(*view);
    // Must be fatal: the loop indexes `expected` by positions in `got`, and would read past its
    // end if more views were drawn than listed.
    ASSERT_EQ(got.size(), c.expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        // The frames are doubles reached through divisions and sums, hence a tolerance. Each
        // component is checked on its own, so a failure names the view and the coordinate that is
        // off.
        EXPECT_NEAR(got[i].origin.x, c.expected[i].origin.x, 1e-9) << "view " << i;
        EXPECT_NEAR(got[i].origin.y, c.expected[i].origin.y, 1e-9) << "view " << i;
        EXPECT_NEAR(got[i].size.width, c.expected[i].size.width, 1e-9) << "view " << i;
        EXPECT_NEAR(got[i].size.height, c.expected[i].size.height, 1e-9) << "view " << i;
    }
}

// The root is centred in the host; a 200 x 100 host with a 100 x 40 stack puts it at (50, 30).
INSTANTIATE_TEST_SUITE_P(
    Stacks, DeclarativeLayoutTable,
    ::testing::Values(
        LayoutCase{"hstack_top_spacing_10",
                   [] {
                       // The second box starts at 50 + 30 + 10 = 90, and top alignment leaves both
                       // at y 30.
                       return AnyView(HStack(VerticalAlignment::top, 10, {box(30, 40), box(60, 20)}));
                   },
                   {200, 100},
                   {{50, 30, 30, 40}, {90, 30, 60, 20}}},
        LayoutCase{"hstack_center_default_spacing",
                   [] {
                       // No spacing is given, and the expected 88 = 50 + 30 + 8 pins the default
                       // at 8. The width 62 keeps the total at 100, and the shorter box is centred
                       // at 30 + (40 - 20) / 2 = 40.
                       return AnyView(HStack({box(30, 40), box(62, 20)}));
                   },
                   {200, 100},
                   {{50, 30, 30, 40}, {88, 40, 62, 20}}},
        LayoutCase{"hstack_bottom_no_spacing",
                   [] {
                       // Bottom edges meet at 70, so the 20-tall box starts at 50.
                       return AnyView(HStack(VerticalAlignment::bottom, 0, {box(30, 40), box(70, 20)}));
                   },
                   {200, 100},
                   {{50, 30, 30, 40}, {80, 50, 70, 20}}},
        LayoutCase{"vstack_leading",
                   [] {
                       // The stack is 50 x 24 (10 + 4 + 10), so it starts at (25, 38) in the 100 x
                       // 100 host; the second box follows at 38 + 10 + 4 = 52.
                       return AnyView(VStack(HorizontalAlignment::leading, 4, {box(50, 10), box(20, 10)}));
                   },
                   {100, 100},
                   {{25, 38, 50, 10}, {25, 52, 20, 10}}},
        LayoutCase{"vstack_trailing",
                   [] {
                       // Right edges meet at 25 + 50 = 75, which puts the 20-wide box at 55.
                       return AnyView(VStack(HorizontalAlignment::trailing, 4, {box(50, 10), box(20, 10)}));
                   },
                   {100, 100},
                   {{25, 38, 50, 10}, {55, 52, 20, 10}}},
        LayoutCase{"vstack_center",
                   [] {
                       return AnyView(VStack(HorizontalAlignment::center, 4, {box(50, 10), box(20, 10)}));
                   },
                   {100, 100},
                   {{25, 38, 50, 10}, {40, 52, 20, 10}}},
        LayoutCase{"zstack_top_leading_and_center",
                   [] {
                       // Two stacks side by side show that alignment is relative to each stack:
                       // the centred box lands at 60 + (40 - 20) / 2 = 70, and y (40 - 10) / 2 =
                       // 15.
                       return AnyView(HStack(VerticalAlignment::top, 0,
                                             {ZStack(Alignment::topLeading(), {box(60, 40), box(20, 10)}),
                                              ZStack({box(40, 40), box(20, 10)})}));
                   },
                   {100, 40},
                   {{0, 0, 60, 40}, {0, 0, 20, 10}, {60, 0, 40, 40}, {70, 15, 20, 10}}},
        LayoutCase{"zstack_bottom_trailing",
                   [] {
                       // The larger box sets the stack's size, 60 x 40 at (20, 30); the small one
                       // ends at the same corner, (80, 70).
                       return AnyView(ZStack(Alignment::bottomTrailing(), {box(60, 40), box(20, 10)}));
                   },
                   {100, 100},
                   {{20, 30, 60, 40}, {60, 60, 20, 10}}},
        LayoutCase{"flexible_colors_share_the_width",
                   [] {
                       // The fixed box and two gaps take 40 + 2 * 10 of the 150, and the colours
                       // split the remaining 90 into 45 each. They also fill the height, while the
                       // box is centred in it.
                       return AnyView(HStack(VerticalAlignment::center, 10,
                                             {Color::black(), box(40, 20), Color::white()}));
                   },
                   {150, 60},
                   {{0, 0, 45, 60}, {55, 20, 40, 20}, {105, 0, 45, 60}}},
        LayoutCase{
            "spacer_pushes_apart",
            [] {
                // The spacer takes the 150 left over but draws nothing, so it has no entry among
                // the expected frames.
                return AnyView(HStack(VerticalAlignment::center, 0, {box(20, 20), Spacer(), box(30, 20)}));
            },
            {200, 20},
            {{0, 0, 20, 20}, {170, 0, 30, 20}}},
        LayoutCase{"layout_priority_takes_space_first",
                   [] {
                       // Equal shares would be 60 each. The white view's higher priority lets it
                       // grow to its maximum of 100 first, and the black one gets the remaining
                       // 20, still above its minimum of 10.
                       return AnyView(
                           HStack(VerticalAlignment::top, 0,
                                  {Color::black().frame(FlexibleFrame{.minWidth = 10, .maxWidth = 100}),
                                   Color::white()
                                       .frame(FlexibleFrame{.minWidth = 10, .maxWidth = 100})
                                       .layoutPriority(1)}));
                   },
                   {120, 10},
                   {{0, 0, 20, 10}, {20, 0, 100, 10}}}));

INSTANTIATE_TEST_SUITE_P(
    Frames, DeclarativeLayoutTable,
    ::testing::Values(
        LayoutCase{"max_width_infinity_fills_a_fixed_proposal",
                   [] {
                       // The outer 300 x 50 frame sits at (50, 25). The inner one widens to 300,
                       // so leading alignment puts the box at x 50; centring would have given 180.
                       // Vertically the box is centred: 25 + (50 - 20) / 2 = 40.
                       return AnyView(
                           box(40, 20)
                               .frame(FlexibleFrame{.maxWidth = infinity, .alignment = Alignment::leading()})
                               .frame(300, 50));
                   },
                   {400, 100},
                   {{50, 40, 40, 20}}},
        LayoutCase{
            "infinite_maxima_in_both_axes_fill_with_alignment",
            [] {
                return AnyView(box(40, 20).frame(FlexibleFrame{
                    .maxWidth = infinity, .maxHeight = infinity, .alignment = Alignment::bottomTrailing()}));
            },
            {200, 100},
            {{160, 80, 40, 20}}},
        LayoutCase{"min_width_grows_a_small_child_frame",
                   [] {
                       // The frame reserves 50 points but the box inside stays 10 wide. Frames are
                       // not drawn, so the wider one shows only in where the second box starts.
                       return AnyView(HStack(VerticalAlignment::top, 0,
                                             {box(10, 10).frame(FlexibleFrame{
                                                  .minWidth = 50, .alignment = Alignment::leading()}),
                                              box(10, 10)}));
                   },
                   {60, 10},
                   {{0, 0, 10, 10}, {50, 0, 10, 10}}},
        LayoutCase{
            "flexible_color_clamped_by_max",
            [] { return AnyView(Color::black().frame(FlexibleFrame{.maxWidth = 80, .maxHeight = 30})); },
            {200, 100},
            {{60, 35, 80, 30}}},
        LayoutCase{"padding_insets_the_child",
                   [] {
                       // The insets run top, leading, bottom, trailing: the colour starts at (10,
                       // 5) and keeps 100 - 10 - 20 = 70 by 100 - 5 - 15 = 80.
                       return AnyView(Color::black().padding(EdgeInsets{5, 10, 15, 20}).frame(100, 100));
                   },
                   {100, 100},
                   {{10, 5, 70, 80}}},
        LayoutCase{"overlay_sized_to_base_with_alignment",
                   [] { return AnyView(box(80, 40).overlay(box(10, 10), Alignment::topTrailing())); },
                   {100, 100},
                   {{10, 30, 80, 40}, {80, 30, 10, 10}}},
        LayoutCase{"background_gets_the_base_size",
                   [] { return AnyView(box(80, 40).background(Color::white())); },
                   {100, 100},
                   {{10, 30, 80, 40}, {10, 30, 80, 40}}},
        LayoutCase{
            "offset_moves_without_layout",
            [] {
                // The second box stays at x 20: the offset moves the drawn frame only, and the
                // stack still places by the unmoved one.
                return AnyView(HStack(VerticalAlignment::top, 0, {box(20, 20).offset(5, 7), box(20, 20)}));
            },
            {40, 20},
            {{5, 7, 20, 20}, {20, 0, 20, 20}}},
        LayoutCase{"aspect_ratio_fit_and_fill",
                   [] {
                       // At ratio 2, fit gives 100 x 50, centred at y 25. Fill gives 200 x 100,
                       // which overflows its frame equally on both sides, hence x -50.
                       return AnyView(
                           VStack(HorizontalAlignment::leading, 0,
                                  {Color::black().aspectRatio(2.0, ContentMode::fit).frame(100, 100),
                                   Color::white().aspectRatio(2.0, ContentMode::fill).frame(100, 100)}));
                   },
                   {100, 200},
                   {{0, 25, 100, 50}, {-50, 100, 200, 100}}},
        LayoutCase{"resizable_image_fit_and_fill",
                   [] {
                       auto bitmap =
                           std::make_shared<graphics::Image>(200, 100, graphics::PixelFormat::RGBA8);
                       // The 200 x 100 bitmap fills the second frame (x 100 to 200) at twice its
                       // width, so it starts at 50, over the first image. The last one is not
                       // resizable and at scale 2 measures 100 x 50.
                       return AnyView(
                           HStack(VerticalAlignment::top, 0,
                                  {Image(bitmap).resizable().aspectRatio(ContentMode::fit).frame(100, 100),
                                   Image(bitmap).resizable().aspectRatio(ContentMode::fill).frame(100, 100),
                                   Image(bitmap, 2)}));
                   },
                   {300, 100},
                   {{0, 25, 100, 50}, {50, 0, 200, 100}, {200, 0, 100, 50}}},
        LayoutCase{"geometry_reader_fills_its_proposal",
                   [] {
                       // Padding leaves the reader 180 x 80, so the box is 90 x 20. It sits at the
                       // reader's top leading corner, not at its centre.
                       return AnyView(GeometryReader([](const GeometryProxy& g) {
                                          return AnyView(box(g.size().width / 2, g.size().height / 4));
                                      }).padding(10));
                   },
                   {200, 100},
                   {{10, 10, 90, 20}}}));

// Text that fits a proposal wraps; with fixedSize it keeps its ideal width and overflows.
TEST(DeclarativeLayout, FixedSizeRefusesCompression) {
    Text text("a fairly long line of text");
    auto ideal = host(AnyView(text), {1000, 200});
    double idealWidth = ideal->subviews()[0]->frame().size.width;
    // A precondition for the rest: text that already fits in 60 points would neither wrap nor
    // overflow, and the checks below would prove nothing.
    ASSERT_GT(idealWidth, 60);

    auto squeezed = host(AnyView(text.frame(60, 200)), {1000, 200});
    EXPECT_LE(squeezed->subviews()[0]->frame().size.width, 60);
    // Being taller than the ideal shows that the text wrapped instead of merely being cut to the
    // width.
    EXPECT_GT(squeezed->subviews()[0]->frame().size.height, ideal->subviews()[0]->frame().size.height);

    auto fixed = host(AnyView(text.fixedSize().frame(60, 200)), {1000, 200});
    EXPECT_EQ(fixed->subviews()[0]->frame().size, ideal->subviews()[0]->frame().size);
}

// A flow layout written against the layout protocol: rows wrap at the proposal's width.
struct Flow {
    double spacing = 8;
    Size sizeThatFits(ProposedSize p, const LayoutSubviews& subviews) const {
        // Null bounds mean measure only. Sharing `arrange` with the placing pass keeps both in
        // agreement on where rows break.
        return arrange(p.width, subviews, nullptr);
    }
    void placeSubviews(Rect bounds, ProposedSize, const LayoutSubviews& subviews) const {
        // Wraps at the width actually granted. When that is the widest row measured without a
        // limit, the last item ends exactly on it, and the strict comparison in `arrange` keeps
        // the row whole.
        arrange(bounds.size.width, subviews, &bounds);
    }
    Size arrange(std::optional<double> width, const LayoutSubviews& subviews, const Rect* bounds) const {
        // A missing width and an infinite one are treated alike: nothing wraps.
        double limit = width && std::isfinite(*width) ? *width : infinity;
        double x = 0, y = 0, rowHeight = 0, widest = 0;
        bool rowEmpty = true;
        for (auto& s : subviews) {
            Size size = s.sizeThatFits(ProposedSize::unspecified());
            // An item wider than the limit still goes on an empty row. Without the `rowEmpty`
            // test, a first item of 150 in 100 points would be pushed down by the spacing, leaving
            // a blank row above it.
            if (!rowEmpty && x + size.width > limit) {
                y += rowHeight + spacing;
                x = 0;
                rowHeight = 0;
                rowEmpty = true;
            }
            if (bounds) {
                s.place({bounds->origin.x + x, bounds->origin.y + y}, UnitPoint::topLeading(),
                        ProposedSize::unspecified());
            }
            x += size.width + spacing;
            // `x` already includes the gap after this item, which must not count towards the row's
            // width.
            widest = std::max(widest, x - spacing);
            rowHeight = std::max(rowHeight, size.height);
            rowEmpty = false;
        }
        // With a finite limit the whole width is claimed, even if the rows are narrower. An empty
        // layout has height 0.
        return {std::isfinite(limit) ? limit : widest, subviews.empty() ? 0 : y + rowHeight};
    }
};

TEST(DeclarativeLayout, CustomFlowLayoutWrapsAtTheProposedWidth) {
    auto flow = layout(Flow{8}, {box(40, 20), box(40, 30), box(40, 10), box(100, 10)});
    auto view =
        host(AnyView(AnyView(flow)
                         .frame(FlexibleFrame{.maxWidth = infinity, .alignment = Alignment::topLeading()})
                         .frame(100, 200, Alignment::topLeading())),
             {100, 200});
    auto got = frames(*view);
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0], Rect(0, 0, 40, 20));
    EXPECT_EQ(got[1], Rect(48, 0, 40, 30));  // 40 + 8 + 40 = 88 fits in 100
    EXPECT_EQ(got[2], Rect(0, 38, 40, 10));  // would reach 136: next row, below the tallest (30) + 8
    EXPECT_EQ(got[3], Rect(0, 56, 100, 10)); // 48 + 100 > 100: a row of its own
    auto alone = host(AnyView(flow), {100, 200});
    // Three rows and two gaps: 30 + 8 + 10 + 8 + 10 = 66.
    EXPECT_EQ(alone->sizeThatFits(ProposedSize(100.0, std::nullopt)), (Size{100, 66}));
    // The width is 40 + 8 + 40 + 8 + 40 + 8 + 100 = 244, the height that of the tallest box.
    EXPECT_EQ(alone->sizeThatFits(ProposedSize::unspecified()), (Size{244, 30})); // one row
}

struct Widening : View<Widening> {
    // Shared with the test, which calls through it to change the state from outside. It must be
    // non-null before `body` runs, since `body` assigns through it.
    std::shared_ptr<std::function<void(double)>> setWidth;
    State<double> width{40, "width"};
    AnyView body() const {
        // The setter captures a copy of the state handle rather than `this`, so it does not depend
        // on this view value staying alive.
        auto w = width;
        *setWidth = [w](double v) { w.set(v); };
        return box(*width, 10);
    }
};

TEST(DeclarativeLayout, AChangeIsMeasuredAnewForEveryProposalAskedBefore) {
    // Answers cached for two proposals, then a change: neither old answer may come back,
    // whichever proposal is asked first afterwards.
    auto setWidth = std::make_shared<std::function<void(double)>>();
    auto view = host(Widening{{}, setWidth}, {50, 50});
    EXPECT_EQ(view->sizeThatFits(ProposedSize(50.0, 50.0)), (Size{40, 10}));
    EXPECT_EQ(view->sizeThatFits(ProposedSize(100.0, 100.0)), (Size{40, 10}));
    (*setWidth)(70);
    // Asked in the reverse of the order before the change, so the proposal measured last is now
    // the first to need a new answer.
    EXPECT_EQ(view->sizeThatFits(ProposedSize(100.0, 100.0)), (Size{70, 10}));
    // The box has a fixed width, so it reports 70 even though only 50 is proposed.
    EXPECT_EQ(view->sizeThatFits(ProposedSize(50.0, 50.0)), (Size{70, 10}));
}

} // namespace
} // namespace platform::declarative::test
