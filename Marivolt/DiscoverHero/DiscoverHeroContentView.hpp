#pragma once

// The text and action over one hero page: the title block in the lower left (eyebrow pill,
// title, and in the modern layout the details), which opens the wallpaper when clicked, and the
// download button in the lower right. Stateless apart from the title block's keyboard focus.

#include "Marivolt/DiscoverHero/DiscoverHeroItem.hpp"
#include "Platform/declarative/Declarative.hpp"

#include <functional>
#include <optional>
#include <string>

namespace marivolt {

struct DiscoverHeroContentView : platform::declarative::View<DiscoverHeroContentView> {
    DiscoverHeroItem item;
    std::optional<std::string> eyebrowTitle;
    bool usesModernPresentation = false;
    std::function<void()> onOpen; // empty: the title block is not interactive
    platform::declarative::State<bool> isInfoFocused{false, "isInfoFocused"};
    double horizontalContentPadding = 30;
    double bottomContentPadding = 30;

    static constexpr double kInfoMaxWidth = 760;
    static constexpr double kMinimumInfoHeight = 44;
    static constexpr double kFocusRingOutset = 6;

    DiscoverHeroContentView(DiscoverHeroItem item, std::optional<std::string> eyebrowTitle,
                            bool usesModernPresentation, std::function<void()> onOpen,
                            double horizontalContentPadding, double bottomContentPadding)
        : item(std::move(item)), eyebrowTitle(std::move(eyebrowTitle)),
          usesModernPresentation(usesModernPresentation), onOpen(std::move(onOpen)),
          horizontalContentPadding(horizontalContentPadding), bottomContentPadding(bottomContentPadding) {}

    // The action column: the wallpaper's download button, which the wallpaper detail screen's
    // module provides (it sits above this one); until it is set the column is empty.
    using ActionBuilder = std::function<platform::declarative::AnyView(const MarivoltCatalogItem&)>;
    static void setDownloadButtonBuilder(ActionBuilder builder);

    // The title block's accessibility value: the eyebrow and (modern layout) the details, those
    // not empty, joined with ". ".
    static std::string accessibilityValue(const DiscoverHeroItem& item, const std::optional<std::string>& eyebrowTitle,
                                          bool usesModernPresentation);

    platform::declarative::AnyView body() const;
};

} // namespace marivolt
