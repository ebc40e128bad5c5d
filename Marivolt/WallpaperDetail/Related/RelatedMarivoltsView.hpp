#pragma once

#include "Marivolt/WallpaperDetail/Related/RelatedMarivoltsViewModel.hpp"
#include "Platform/declarative/Declarative.hpp"

namespace marivolt {

// The "Related Marivolts" section below a detail page: the header and a spinner while the view
// model looks, then the header and a masonry grid of up to 30 wallpaper cards, or nothing at all
// when nothing related was found. The view owns its view model for as long as its identity lives;
// the detail screen keys it by the wallpaper's record name, so each wallpaper gets a fresh one.
struct RelatedMarivoltsView : platform::declarative::View<RelatedMarivoltsView> {
    static constexpr double headerFontSize = 22;
    static constexpr double headerInset = 30;
    static constexpr double headerTop = 40;
    static constexpr double headerBottom = 16;
    static constexpr double loadingMinimumHeight = 360;
    static constexpr double bottomSpacer = 74;
    static constexpr double gridInset = 16;
    static constexpr double minItemWidth = 240;
    static constexpr double spacing = 10;
    static constexpr const char* diagnosticsName = "RelatedGrid";

    platform::declarative::StateObject<RelatedMarivoltsViewModel> viewModel;

    RelatedMarivoltsView(MarivoltRecord marivolt, std::vector<MarivoltCatalogItem> initialItems);
    RelatedMarivoltsView(MarivoltRecord marivolt, std::vector<MarivoltCatalogItem> initialItems,
                         RelatedMarivoltsViewModel::Services services);

    platform::declarative::AnyView body() const;
};

} // namespace marivolt
