/*
 * Builds the section as a declarative tree from two published values of the view model, the
 * finished flag and the item list. Until the flag is set the tree holds a header and a spinner;
 * afterwards it holds a header and grid, or no rows when the list is empty. Constructing the view
 * only stores a factory for the model, and the task attached to the outer stack is what starts
 * loading. Taps travel back through the grid's closure to the model's open().
 */
#include "Marivolt/WallpaperDetail/Related/RelatedMarivoltsView.hpp"

#include "Marivolt/BrowseScreen/MarivoltCardView.hpp"
#include "MarivoltUI/Promotion/PromotableCollectionLayout.hpp"

#include <cmath>

namespace marivolt {

namespace dv = platform::declarative;
using dv::AnyView;
using platform::graphics::Point;
using platform::graphics::Rect;

namespace {

// A large indeterminate spinner: twelve dots, the brightest going round once a second.
AnyView loadingIndicator() {
    return AnyView(
        dv::TimelineView(dv::TimelineSchedule::animation(1.0 / 12), [](const dv::TimelineContext& context) {
            const double seconds = context.timeIntervalSinceReferenceDate();
            // Only the fraction of the second matters: at 3.5 seconds it is 0.5, so dot 6 leads.
            const int lead = int(std::floor(std::fmod(seconds, 1.0) * 12));
            std::vector<AnyView> dots;
            for (int i = 0; i < 12; ++i) {
                const double angle = 2 * M_PI * i / 12;
                // Adding 12 keeps the remainder from going negative: with lead 1, dot 11 gives 1 -
                // 11 + 12 = 2 steps behind. Opacity is then 1 - 2/14, about 0.86, and the last
                // dot, 11 behind, still keeps about 0.21.
                const int behind = (lead - i + 12) % 12;
                dots.push_back(AnyView(dv::Circle{})
                                   .foregroundColor(dv::Color::secondaryLabel())
                                   .frame(5, 5)
                                   .opacity(1.0 - behind / 14.0)
                                   .offset(12 * std::sin(angle), -12 * std::cos(angle)));
            }
            return AnyView(dv::ZStack(std::move(dots))).frame(32, 32);
        }));
}

// Hover is supplied by the caller, which is why the card's own tracking is switched off.
AnyView card(const MarivoltCatalogItem& item, std::optional<CardHoverState> hover, bool promoted) {
    MarivoltCardView view;
    view.title = item.title;
    view.thumbnailId = item.thumbnailId;
    view.previewRecordID = item.previewId;
    view.marivoltId = item.marivoltId;
    view.disabled = false;
    view.hoverState = hover;
    view.tracksHover = false;
    view.keepsHoverLayersMounted = promoted;
    view.isPromoted = promoted;
    return AnyView(view);
}

} // namespace

RelatedMarivoltsView::RelatedMarivoltsView(MarivoltRecord marivolt,
                                           std::vector<MarivoltCatalogItem> initialItems)
    : viewModel([marivolt = std::move(marivolt), initialItems = std::move(initialItems)] {
          // The lambda is not mutable, so its captures are const and each call hands make()
          // copies. The shared services are looked up inside make(), hence only when this factory
          // runs.
          return RelatedMarivoltsViewModel::make(marivolt, initialItems);
      }) {}

RelatedMarivoltsView::RelatedMarivoltsView(MarivoltRecord marivolt,
                                           std::vector<MarivoltCatalogItem> initialItems,
                                           RelatedMarivoltsViewModel::Services services)
    : viewModel([marivolt = std::move(marivolt), initialItems = std::move(initialItems), services] {
          return RelatedMarivoltsViewModel::make(marivolt, initialItems, services);
      }) {}

AnyView RelatedMarivoltsView::body() const {
    auto model = viewModel.object();
    // publish() sets the items before this flag, so a true flag goes with the final list.
    const bool finished = model->hasFinishedLoading.get();
    const auto items = model->items.get();
    std::vector<AnyView> rows;
    // Finished with no items skips the whole block, spacer included, which leaves the section
    // without height.
    if (!finished || !items.empty()) {
        rows.push_back(dv::Text(dv::LocalizedStringKey("Related Marivolts"))
                           .font(dv::Font::system(headerFontSize, dv::FontWeight::bold))
                           .padding(dv::EdgeInsets{headerTop, headerInset, headerBottom, headerInset}));
        if (!finished) {
            rows.push_back(loadingIndicator().frame(dv::FlexibleFrame{
                .minWidth = 0, .maxWidth = dv::infinity, .minHeight = loadingMinimumHeight}));
        } else {
            using Layout = PromotableCollectionLayout<MarivoltCatalogItem, std::string, MarivoltCatalogItem>;
            Layout grid;
            grid.items = items;
            grid.minItemWidth = minItemWidth;
            grid.spacing = spacing;
            grid.layout = CollectionGridLayout::masonry;
            grid.isEnabled = true;
            grid.diagnosticsName = std::string(diagnosticsName);
            grid.allowsHitTesting = false;
            // The model drops repeated ids before ranking, so each id here names one item.
            grid.id = [](const MarivoltCatalogItem& item) { return item.marivoltId; };
            grid.payload = [](const MarivoltCatalogItem& item) { return item; };
            // A strong capture would let the grid's closures keep the model alive and delay its
            // destructor, which cancels the search.
            std::weak_ptr<RelatedMarivoltsViewModel> weak = model;
            grid.onTap = [weak](const MarivoltCatalogItem& item) {
                if (auto held = weak.lock()) {
                    held->open(item);
                }
            };
            grid.contextMenu = [](const MarivoltCatalogItem& item) {
                return MarivoltCardView::makeContextMenu(item.marivoltId);
            };
            // This copy has a fixed, unhovered state; the promoted copy below receives the live
            // hover flag and pointer location.
            grid.sourceContent = [](const MarivoltCatalogItem& item) {
                return card(item, CardHoverState{false, std::nullopt}, false);
            };
            grid.promotedContent = [](const MarivoltCatalogItem& item, const Rect&,
                                      const std::optional<Point>& location, bool hovered) {
                return card(item, CardHoverState{hovered, location}, true);
            };
            rows.push_back(AnyView(grid).padding(dv::edgesHorizontal, gridInset));
        }
        rows.push_back(AnyView(dv::Color::clear()).frame(std::nullopt, bottomSpacer));
    }
    std::weak_ptr<RelatedMarivoltsViewModel> weak = model;
    // The task hangs on the stack itself, not on a row, so it is present in all three states.
    // Running it again does no harm because loadIfNeeded() returns after its first call.
    return AnyView(dv::VStack(dv::HorizontalAlignment::leading, 0, std::move(rows)))
        .task(
            [weak]() -> platform::core::Task<void> {
                if (auto held = weak.lock()) {
                    held->loadIfNeeded();
                }
                co_return;
            },
            dv::TaskPriority::userInitiated);
}

} // namespace marivolt
