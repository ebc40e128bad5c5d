/*
 * Lays out a title and two pickers above one paginated grid, whose data source follows the chosen
 * tab. The tab, the arrangement and the press count are view state: the pickers, the header's
 * action and the grid's empty-state button write them through bindings, and body() reads them to
 * choose the source and texts. Each tab's source is made by its own factory, so the two queries
 * page separately.
 */
#include "Marivolt/ComponentGallery/GridsPage.hpp"

#include "MarivoltUI/Cards/CardView.hpp"
#include "MarivoltUI/Grids/PaginatedCollectionGrid.hpp"
#include "MarivoltUI/Grids/SectionHeaderView.hpp"

namespace marivolt {

namespace declarative = platform::declarative;
using declarative::AnyView;
using declarative::Font;
using declarative::Text;

namespace {

// Sources given by the caller win and are told which tab they serve. Otherwise the catalog's fetch
// is used: the unmatched tab passes one keyword prefix, while the catalog tab passes nullopt,
// which is no list at all rather than an empty one.
std::shared_ptr<GalleryBrowseDataSource> made(const GridsPage::Sources& sources, bool unmatched) {
    if (sources)
        return sources(unmatched);
    auto prefixes =
        unmatched ? std::optional<std::vector<std::string>>({GridsPage::unmatchedKeyword}) : std::nullopt;
    return GalleryBrowseDataSource::make(unmatched ? "unmatched" : "catalog",
                                         catalogBrowseFetch(std::move(prefixes)), GridsPage::pageSize);
}

AnyView card(const GalleryGridItem& item) {
    const bool loaded = bool(item.thumbnail);
    return AnyView(CardView(item.title, item.thumbnail, !loaded, 14, false, CardParallax::standard(),
                            std::nullopt, true, false, {}, {}, {}, {}, SceneCapabilities{}));
}

} // namespace

// The factories capture a copy of the sources instead of this, so they do not depend on the
// address of this view value. The copy is taken from the member, not from the moved-from
// parameter, which works because sources is declared before both state objects.
GridsPage::GridsPage(Sources given)
    : sources(std::move(given)), catalogSource([s = sources] { return made(s, false); }),
      unmatchedSource([s = sources] { return made(s, true); }) {}

AnyView GridsPage::body() const {
    const int shownTab = tab.get();
    auto tabBinding = tab.binding();
    // The action reads the count through the binding when pressed, so it adds to the current value
    // and not to the one this body was built with.
    auto presses = showAllPresses.binding();
    const int pressed = showAllPresses.get();
    // Empty before the first press, then "Show All pressed 1 time", then "2 times" and so on.
    const std::string note =
        pressed == 0 ? std::string()
                     : "Show All pressed " + std::to_string(pressed) + (pressed == 1 ? " time" : " times");
    AnyView header =
        AnyView(
            declarative::VStack(
                declarative::HorizontalAlignment::leading, 4,
                {AnyView(SectionHeaderView(SectionHeaderView::Model(
                     shownTab == 0 ? "Newest in the catalog"
                                   : "Matching \"" + std::string(unmatchedKeyword) + "\"",
                     SectionHeaderView::Model::Action("show-all", "Show All", "chevron.right",
                                                      [presses] { presses.set(presses.get() + 1); })))),
                 AnyView(Text(note, Font::caption())).foregroundColor(declarative::Color::hierarchical(1))}))
            .padding(declarative::EdgeInsets{0, 24, 8, 24});

    // Only the shown tab's source is asked for here, and the one grid value below is built over
    // it.
    auto source = shownTab == 0 ? catalogSource.object() : unmatchedSource.object();
    // The empty state's button sets the tab to 0, which leads back to the catalog. The layout
    // binding is the one the arrangement picker writes, so both stay in step.
    AnyView grid(PaginatedCollectionGrid<GalleryBrowseDataSource>(
        source, 240, std::nullopt, 10, pageSize, layout.binding(), true, "magnifyingglass", "No Wallpapers",
        "Nothing in the catalog matches this query.", "Show the Catalog", [tabBinding] { tabBinding.set(0); },
        header, {}, 10, 0, [](const GalleryGridItem& item) { return card(item); }));

    using LayoutOption = declarative::Picker<CollectionGridLayout>::Option;
    using TabOption = declarative::Picker<int>::Option;
    // The title, then the tab and arrangement pickers at fixed places (the end-to-end check
    // clicks "No matches" at 28 + 165, 69 of the page).
    AnyView controls = AnyView(declarative::VStack(
        declarative::HorizontalAlignment::leading, 10,
        {AnyView(Text("Grids", Font::system(22, declarative::FontWeight::bold))),
         AnyView(declarative::HStack(
             declarative::VerticalAlignment::center, 16,
             {AnyView(
                  declarative::Picker<int>(tabBinding, {TabOption{0, "Catalog"}, TabOption{1, "No matches"}}))
                  .frame(220, 24),
              AnyView(declarative::Picker<CollectionGridLayout>(
                          layout.binding(), {LayoutOption{CollectionGridLayout::masonry, "Masonry"},
                                             LayoutOption{CollectionGridLayout::grid, "Grid"}}))
                  .frame(180, 24),
              AnyView(declarative::Spacer())}))}));
    // The left inset of 28 is part of the click position noted above: the tab picker is 220 wide
    // with two segments, so the middle of the second lies 165 in. Changing the insets, the spacing
    // or that width moves the target.
    return AnyView(
        declarative::VStack(declarative::HorizontalAlignment::leading, 12,
                            {controls.padding(declarative::EdgeInsets{20, 28, 0, 28}),
                             // Each tab is a grid of its own (its own first load and load-more state).
                             declarative::If(shownTab == 0, grid, grid)}));
}

} // namespace marivolt
