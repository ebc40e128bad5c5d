// The arrangement row: tile sizes and the row's height, arrow-key selection, paging, the edge
// fades, and, hosted, the selected tile's centre in the owner's space and clicks on a tile.
#include "DisplayFixtures.hpp"

// The configuration's records name a member `slots`, which Qt's keyword macro would rewrite.
#ifdef slots
#undef slots
#endif

namespace marivolt::displaysettings::testing {
namespace {

using namespace platform::declarative;
using View = DisplayArrangementView;

TEST(DisplayArrangementLayoutTest, TileSizesFollowTheFrame) {
    struct Case {
        DisplayScreen screen;
        double h, w, b, r, label;
    };
    const std::vector<Case> cases{
        // 1920 x 1080: 66.96 clamped up to 74.
        {display(1, "Side", 0, 1920, 1080), 74, 74 * 16.0 / 9, 74 * 16.0 / 9 * 0.025, 1.4 * 74 * 16.0 / 9 * 0.025,
         74 * 16.0 / 9 * 1.04 + 12},
        // 5120 x 2880: 178.56 clamped down to 100.
        {display(1, "Studio Display", 0, 5120, 2880), 100, 100 * 16.0 / 9, 100 * 16.0 / 9 * 0.025,
         1.4 * 100 * 16.0 / 9 * 0.025, 100 * 16.0 / 9 * 1.04 + 12},
        // Portrait: 119.04 clamped to 100, width 56.25, the bezel at its 3-point minimum.
        {display(1, "Portrait", 0, 1080, 1920), 100, 56.25, 3, 4.2, 56.25 * 1.04 + 12},
        // A laptop's radius is twice the bezel (here its 3-point minimum) and its label 1.14 of
        // the picture.
        {display(1, "Panel", 0, 1512, 982, true), 74, 74 * 1512.0 / 982, 3, 6, 74 * 1512.0 / 982 * 1.14 + 12},
    };
    for (const auto& c : cases) {
        const auto m = View::tileMetrics(c.screen);
        EXPECT_NEAR(m.pictureHeight, c.h, 1e-9) << c.screen.name;
        EXPECT_NEAR(m.pictureWidth, c.w, 1e-9) << c.screen.name;
        EXPECT_NEAR(m.bezel, c.b, 1e-9) << c.screen.name;
        EXPECT_NEAR(m.cornerRadius, c.r, 1e-9) << c.screen.name;
        EXPECT_NEAR(m.labelWidth, c.label, 1e-9) << c.screen.name;
        EXPECT_EQ(m.labelHeight, 18);
    }
    EXPECT_NEAR(View::tileMetrics(display(1, "Side", 0)).pictureWidth, 131.56, 0.01);
    EXPECT_NEAR(View::tileMetrics(display(1, "Side", 0)).bezel, 3.29, 0.01);
}

TEST(DisplayArrangementLayoutTest, TheRowIsAsHighAsItsTallestDevice) {
    EXPECT_EQ(View::height({}), 146);
    EXPECT_NEAR(View::height({display(1, "Side", 0)}), 74 * 1.3 + 46, 1e-9);
    EXPECT_NEAR(View::height({display(1, "Panel", 0, 1512, 982, true)}), 74 * 1.1 + 46, 1e-9);
    EXPECT_NEAR(View::height({display(1, "Panel", 0, 1512, 982, true), display(2, "Studio Display", 1512, 5120, 2880)}),
                130 + 46, 1e-9);
}

TEST(DisplayArrangementNavigationTest, ArrowStepsInPositionOrder) {
    // Snapshot order differs from position order: B sits left of A.
    const std::vector<DisplayScreen> two{display(1, "A", 1920), display(2, "B", 0)};
    struct Case {
        const char* what;
        std::vector<DisplayScreen> screens;
        std::optional<UUID> selected;
        int step;
        bool handled;
        std::optional<UUID> selection;
    };
    const std::vector<Case> cases{
        {"no display: not handled", {}, std::nullopt, 1, false, std::nullopt},
        {"one display: handled, nothing moves", {display(1, "A", 0)}, displayID(1), 1, true, std::nullopt},
        {"one display, left", {display(1, "A", 0)}, displayID(1), -1, true, std::nullopt},
        {"nothing selected, right: the second in position order", two, std::nullopt, 1, true, displayID(1)},
        {"nothing selected, left: nothing", two, std::nullopt, -1, true, std::nullopt},
        {"a stale selection, right", two, displayID(9), 1, true, displayID(1)},
        {"a stale selection, left", two, displayID(9), -1, true, std::nullopt},
        {"from the right end, left", two, displayID(1), -1, true, displayID(2)},
        {"at the right end, right", two, displayID(1), 1, true, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto move = View::move(c.screens, c.selected, c.step);
        EXPECT_EQ(move.handled, c.handled) << c.what;
        EXPECT_EQ(move.selection, c.selection) << c.what;
    }
}

TEST(DisplayArrangementNavigationTest, PagingAndFadesAtBothEnds) {
    struct Case {
        View::ScrollPaging paging;
        double direction;
        double target;
    };
    const std::vector<Case> cases{
        {{0, 1000, 400}, 1, 320},   {{500, 1000, 400}, 1, 600}, // stops exactly at content - viewport
        {{100, 1000, 400}, -1, 0},  {{0, 1000, 400}, -1, 0},   {{0, 300, 400}, 1, 0}, // nothing to scroll
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(View::pageTarget(c.paging, c.direction), c.target) << c.paging.offset << " " << c.direction;

    // Offset exactly 1 still counts as the left end; one point short of the end counts as the end.
    EXPECT_FALSE((View::ScrollPaging{1, 1000, 400}.canScrollBack()));
    EXPECT_TRUE((View::ScrollPaging{1.5, 1000, 400}.canScrollBack()));
    EXPECT_TRUE((View::ScrollPaging{598.5, 1000, 400}.canScrollForward()));
    EXPECT_FALSE((View::ScrollPaging{599, 1000, 400}.canScrollForward()));
    EXPECT_FALSE((View::ScrollPaging{0, 300, 400}.canScrollForward()));

    // The fade: nine smoothstep stops from transparent to opaque black.
    const auto& stops = edgeFadeGradient().stops;
    ASSERT_EQ(stops.size(), 9u);
    EXPECT_EQ(&edgeFadeGradient(), &edgeFadeGradient());
    EXPECT_DOUBLE_EQ(stops[2].location, 0.25);
    EXPECT_NEAR(stops[2].color.resolve(ColorScheme::light).alpha, 0.15625, 1e-6);
    EXPECT_NEAR(stops[0].color.resolve(ColorScheme::light).alpha, 0, 1e-9);
    EXPECT_NEAR(stops[8].color.resolve(ColorScheme::light).alpha, 1, 1e-9);
}

// The row hosted in a box that names its coordinate space, as the section will.
class DisplayArrangementHostedTest : public DisplayTest {
public:
    std::vector<DisplayScreen> displays;
    std::optional<UUID> selection;
    std::vector<double> reported;
    std::vector<UUID> selects;
    bool rowFocused = false;

    AnyView row(double leadingInset) {
        View v;
        v.screens = displays;
        v.configuration = manager->configuration.get();
        v.selected = selection;
        v.coordinateSpace = "displaysBox";
        v.selectedMidX = [this](double x) { reported.push_back(x); };
        v.select = [this](const UUID& id) { selects.push_back(id); };
        v.rowFocused = Binding<bool>([this] { return rowFocused; }, [this](const bool& b, const Transaction&) { rowFocused = b; });
        return AnyView(HStack(VerticalAlignment::top, 0,
                              {AnyView(Color::clear()).frame(leadingInset, 10),
                               AnyView(v).frame(FlexibleFrame{.maxWidth = infinity}).frame(std::nullopt, View::height(displays))}))
            .coordinateSpace("displaysBox");
    }
};

TEST_F(DisplayArrangementHostedTest, TheSelectedTileReportsItsCentreInTheNamedSpace) {
    connect(2);
    start();
    displays = {display(1, "Left", 0), display(2, "Right", 1920)};
    selection = displayID(2);
    auto hosting = show(row(50), {600, 200});
    ASSERT_FALSE(reported.empty());
    // Two 131.56-point tiles (columns as wide as their labels, 148.8), 20 apart, centred in the
    // 550 points right of the inset.
    const double column = View::tileMetrics(displays[1]).labelWidth;
    const double rowWidth = 2 * column + 20;
    const double expected = 50 + (550 - rowWidth) / 2 + column + 20 + column / 2;
    EXPECT_NEAR(reported.back(), expected, 1);

    // A narrower box moves the centre; a selection change reports the other tile.
    reported.clear();
    hosting->setRootView(row(10));
    hosting->updateNow();
    settle();
    hosting->updateNow();
    ASSERT_FALSE(reported.empty());
    EXPECT_NEAR(reported.back(), expected - 40 + 20, 1);
}

TEST_F(DisplayArrangementHostedTest, AClickBetweenPictureAndLabelSelectsAndFocuses) {
    connect(1);
    start();
    displays = {display(1, "Only", 0)};
    auto hosting = show(row(0), {300, 200});
    const auto m = View::tileMetrics(displays[0]);
    // The picture's device (bezel, stand) ends above the label; 8 points separate them. Click in
    // that gap, at the tile's centre line.
    const double rowTop = (View::height(displays) - (8 + m.pictureHeight + 2 * m.bezel + 0.18 * (m.pictureWidth + 2 * m.bezel) * 0.6 +
                                                      std::max(0.025 * (m.pictureWidth + 2 * m.bezel), 3.0) + 8 + 18 + 8)) / 2;
    const double gapY = rowTop + 8 + m.pictureHeight + 2 * m.bezel + 0.18 * (m.pictureWidth + 2 * m.bezel) * 0.6 +
                        std::max(0.025 * (m.pictureWidth + 2 * m.bezel), 3.0) + 4;
    // Beside the stand, where nothing is drawn: the tile's rectangle still takes the click.
    send(platform::ui::Event::Type::leftMouseDown, {150 - m.pictureWidth / 2 + 2, gapY});
    send(platform::ui::Event::Type::leftMouseUp, {150 - m.pictureWidth / 2 + 2, gapY});
    ASSERT_EQ(selects.size(), 1u);
    EXPECT_EQ(selects[0], displayID(1));
    EXPECT_TRUE(rowFocused);
    (void)hosting;
}

} // namespace
} // namespace marivolt::displaysettings::testing
