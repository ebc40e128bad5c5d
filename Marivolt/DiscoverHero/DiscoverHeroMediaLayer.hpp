#pragma once

// The two layers of a hero. Behind: the paging media layer, the pictures and the playing preview
// of at most two pages, sliding and cross-fading with the carousel's fractional page. In front:
// the hero view, a carousel with transparent pages that carries each page's text, owns the paging
// gestures and reports where the user is. Both drive the same media store: the hero view tells it
// which page is current, the media layer when the hero's media is on screen.
//
// The performance modes "noHeroMedia" (no pictures or previews at all; the store keeps working)
// and "noHeroPreview" (pictures without the movie) isolate the hero's drawing cost.

#include "Marivolt/DiscoverHero/DiscoverHeroItem.hpp"
#include "Marivolt/DiscoverHero/DiscoverHeroMediaStore.hpp"
#include "MarivoltUI/Hero/HeroMediaDecorations.hpp"
#include "Platform/declarative/Declarative.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace marivolt {

inline constexpr const char* kNoHeroMediaMode = "noHeroMedia";
inline constexpr const char* kNoHeroPreviewMode = "noHeroPreview";

// Where the paging media layer puts its pages for a fractional page, a number of items and its
// width. Pure arithmetic.
struct DiscoverHeroPagingLayout {
    struct Page {
        std::size_t index = 0;
        double offsetX = 0; // of the page view, whose content begins `bleed` points into it
        double opacity = 1;
        double zIndex = 0;
        bool operator==(const Page&) const = default;
    };
    double travel = 240;  // clamp(0.24 × width, 180, 360); 240 without a width
    double parallax = 0;  // the travel, or 0 under reduce motion
    double bleed = 480;   // twice the travel
    std::vector<Page> pages; // the base page, then the next one when there is one

    static DiscoverHeroPagingLayout make(std::size_t count, double fractionalPage, double width, bool reduceMotion);
};

// The picture of one page: its thumbnail (aspect fill) or the placeholder, shimmering while the
// thumbnail still loads, and the preview movie over it while its asset is active.
struct DiscoverHeroMediaView : platform::declarative::View<DiscoverHeroMediaView> {
    // What of the page is drawn: its picture with the preview over it, or one of the two (the
    // media layer puts the preview outside the page's background extension).
    enum class Part { whole, picture, preview };

    DiscoverHeroItem item;
    platform::declarative::ObservedObject<DiscoverHeroMediaStore> mediaStore;
    Part part = Part::whole;
    // Points of the preview's edges extended into each side of the page.
    double previewExtension = 0;

    // Whether the placeholder shimmers: a thumbnail that the store neither has nor finished
    // loading, while the page's preview is not on screen.
    static bool isThumbnailLoading(const DiscoverHeroItem& item, const DiscoverHeroMediaStore& store);

    platform::declarative::AnyView body() const;
};

struct DiscoverHeroPagingMediaLayer : platform::declarative::View<DiscoverHeroPagingMediaLayer> {
    std::vector<DiscoverHeroItem> items;
    double fractionalPage = 0;
    platform::declarative::ObservedObject<DiscoverHeroMediaStore> mediaStore;
    std::optional<std::string> initialItemID;
    platform::declarative::Environment<AtmosphericHeroMediaVisibilityKey> isMediaVisible;
    platform::declarative::Environment<platform::declarative::ReduceMotionKey> reduceMotion;

    DiscoverHeroPagingMediaLayer(std::vector<DiscoverHeroItem> items, double fractionalPage,
                                 std::shared_ptr<DiscoverHeroMediaStore> mediaStore,
                                 std::optional<std::string> initialItemID)
        : items(std::move(items)), fractionalPage(fractionalPage), mediaStore(std::move(mediaStore)),
          initialItemID(std::move(initialItemID)) {}

    platform::declarative::AnyView body() const;
};

struct DiscoverHeroView : platform::declarative::View<DiscoverHeroView> {
    std::vector<DiscoverHeroItem> items;
    std::optional<std::string> eyebrowTitle;
    std::optional<std::string> initialItemID;
    platform::declarative::ObservedObject<DiscoverHeroMediaStore> mediaStore;
    std::function<void(const MarivoltCatalogItem&)> onCurrentItemChange;
    std::function<void(bool)> onScrollEngagementChange;
    std::function<void(double)> onScrollProgress;
    bool usesModernPresentation = false;
    std::function<void(const MarivoltCatalogItem&)> onOpen; // empty: no open action

    DiscoverHeroView(std::vector<DiscoverHeroItem> items, std::optional<std::string> eyebrowTitle,
                     std::optional<std::string> initialItemID, std::shared_ptr<DiscoverHeroMediaStore> mediaStore,
                     std::function<void(const MarivoltCatalogItem&)> onCurrentItemChange,
                     std::function<void(bool)> onScrollEngagementChange, std::function<void(double)> onScrollProgress,
                     bool usesModernPresentation, std::function<void(const MarivoltCatalogItem&)> onOpen)
        : items(std::move(items)), eyebrowTitle(std::move(eyebrowTitle)), initialItemID(std::move(initialItemID)),
          mediaStore(std::move(mediaStore)), onCurrentItemChange(std::move(onCurrentItemChange)),
          onScrollEngagementChange(std::move(onScrollEngagementChange)),
          onScrollProgress(std::move(onScrollProgress)), usesModernPresentation(usesModernPresentation),
          onOpen(std::move(onOpen)) {}

    // The page whose neighbourhood a scroll position warms: the position clamped into the pages
    // and rounded half away from zero; none without pages.
    static std::optional<long> nearestPage(double position, std::size_t count);
    // What the carousel's reports do: the store first, then the caller.
    static void currentItemChanged(const std::shared_ptr<DiscoverHeroMediaStore>& store,
                                   const std::vector<DiscoverHeroItem>& items, const DiscoverHeroItem& item,
                                   const std::function<void(const MarivoltCatalogItem&)>& report);
    static void scrollProgressed(const std::shared_ptr<DiscoverHeroMediaStore>& store,
                                 const std::vector<DiscoverHeroItem>& items, double position,
                                 const std::function<void(double)>& report);

    platform::declarative::AnyView body() const;
};

} // namespace marivolt
