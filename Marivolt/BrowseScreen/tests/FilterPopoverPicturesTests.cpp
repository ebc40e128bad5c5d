// Pictures of the filter popover and its chips at 2 pixels per point in both appearances, against
// the goldens of tests/golden (MARIVOLT_UPDATE_GOLDEN=1 writes them anew).

#include "Marivolt/BrowseScreen/ColorChip.hpp"
#include "Marivolt/BrowseScreen/FilterChip.hpp"
#include "Marivolt/BrowseScreen/FilterPopoverView.hpp"
#include "Marivolt/BrowseScreen/tests/CardViewsFixture.hpp"

using namespace marivolt;
using namespace marivolt::test;
namespace declarative = platform::declarative;
using declarative::AnyView;
using declarative::ColorScheme;

namespace {

// Each test walks both entries, so every golden exists twice, and adding a scheme here needs new
// goldens for it.
const std::vector<ColorScheme> kSchemes{ColorScheme::light, ColorScheme::dark};

// The returned word ends the golden's name, as in "filter-chips-dark"; changing it makes the tests
// look for other files. Every scheme other than dark gives "light".
std::string schemeName(ColorScheme scheme) {
    return scheme == ColorScheme::dark ? "dark" : "light";
}

// The window background lies underneath, as the first child of the stack. The content is pinned to
// the top left corner, so its position doesn't depend on the window's size; the popover's crop at
// fixed rows relies on that.
AnyView onGround(AnyView content) {
    return AnyView(
        declarative::ZStack(declarative::Alignment::topLeading(),
                            {AnyView(declarative::Color::system(platform::ui::SystemColor::windowBackground)),
                             std::move(content)}));
}

TEST(FilterPopoverPictures, ChipsSelectedAndNotMatchTheirGoldens) {
    for (auto scheme : kSchemes) {
        // Each kind of chip appears once selected and once not, so one picture covers both states.
        // The actions are empty because nothing is clicked.
        AnyView row = AnyView(declarative::HStack(declarative::VerticalAlignment::center, 6,
                                                  {AnyView(FilterChip("Anime", true, [] {})),
                                                   AnyView(FilterChip("Gaming", false, [] {})),
                                                   AnyView(ColorChip(FilterColor::red, true, [] {})),
                                                   AnyView(ColorChip(FilterColor::blue, false, [] {}))}))
                          .padding(8);
        Shown shown(onGround(row), {320, 44}, scheme);
        shown.update();
        expectMatchesGolden(shown.picture(), "filter-chips-" + schemeName(scheme));
    }
}

TEST(FilterPopoverPictures, ThePopoverWithASelectionMatchesItsGoldens) {
    for (auto scheme : kSchemes) {
        // Constant bindings fix the selection for the picture, with no state behind them. Formats
        // and motion levels keep the popover's defaults.
        FilterPopoverView popover;
        popover.selectedCategories =
            declarative::Binding<FilterPopoverView::Categories>::constant({MarivoltCategory::anime});
        popover.selectedColors =
            declarative::Binding<FilterPopoverView::Colors>::constant({FilterColor::red});
        popover.selectedResolutions =
            declarative::Binding<FilterPopoverView::Resolutions>::constant({MarivoltResolution::fourK});
        popover.sortOption =
            declarative::Binding<BrowseSortOption>::constant(BrowseSortOption::popularThisWeek);
        Shown shown(onGround(AnyView(popover)), {348, 760}, scheme);
        shown.update();
        // The category section with its "Clear" and the colour section's first row.
        const auto picture = shown.picture();
        // The picture has 2 pixels per point, so the crop starts at pixel row 250 and is 410 rows
        // high: points 125 to 330 of the 760. The width needs no factor, since picture.width() is
        // already in pixels. A layout change above point 125 that moves these sections also
        // changes the result.
        expectMatchesGolden(picture.cropped(platform::graphics::Rect(0, 2 * 125, picture.width(), 2 * 205)),
                            "filter-popover-" + schemeName(scheme));
    }
}

} // namespace
