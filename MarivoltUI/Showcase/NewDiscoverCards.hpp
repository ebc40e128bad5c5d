#pragma once

// The cards of the showcase's rows; each fills the frame its row gives it.
//   NewDiscoverFeaturedCard    the hero row's card: the artwork with the kicker (in capitals),
//                              the title and the subtitle in white at its lower left
//   NewDiscoverCollectionCard  a tall collection card: its first preview, a darkening towards
//                              the bottom, the title and "<count> wallpapers"
//   NewDiscoverCollectionPreview  a full-bleed picture, or the card's palette
//   NewDiscoverWallpaperCard   the card family's source card visual (picture or shimmering
//                              placeholder, no capabilities)

#include "MarivoltUI/Showcase/NewDiscoverImageCache.hpp"
#include "MarivoltUI/Showcase/NewDiscoverModel.hpp"

#include "Platform/declarative/Declarative.hpp"

#include <string>

namespace marivolt {

struct NewDiscoverFeaturedCard : platform::declarative::View<NewDiscoverFeaturedCard> {
    NewDiscoverCard item;
    explicit NewDiscoverFeaturedCard(NewDiscoverCard card) : item(std::move(card)) {}
    platform::declarative::AnyView body() const;
    bool operator==(const NewDiscoverFeaturedCard&) const = default;
};

struct NewDiscoverCollectionPreview : platform::declarative::View<NewDiscoverCollectionPreview> {
    NewDiscoverCard item;
    platform::declarative::ObservedObject<NewDiscoverImageCache> images{NewDiscoverImageCache::shared()};
    explicit NewDiscoverCollectionPreview(NewDiscoverCard card) : item(std::move(card)) {}
    platform::declarative::AnyView body() const;
    bool operator==(const NewDiscoverCollectionPreview&) const = default;
};

struct NewDiscoverCollectionCard : platform::declarative::View<NewDiscoverCollectionCard> {
    NewDiscoverCollection collection;
    explicit NewDiscoverCollectionCard(NewDiscoverCollection value) : collection(std::move(value)) {}
    platform::declarative::AnyView body() const;
    bool operator==(const NewDiscoverCollectionCard&) const = default;

    // "<count> wallpapers" and the card's accessibility label "<title>, <count> wallpapers", in
    // the process's language.
    static std::string countLine(std::int64_t count);
    static std::string accessibilityLabel(const std::string& title, std::int64_t count);
};

struct NewDiscoverWallpaperCard : platform::declarative::View<NewDiscoverWallpaperCard> {
    NewDiscoverCard item;
    platform::declarative::ObservedObject<NewDiscoverImageCache> images{NewDiscoverImageCache::shared()};
    explicit NewDiscoverWallpaperCard(NewDiscoverCard card) : item(std::move(card)) {}
    platform::declarative::AnyView body() const;
    bool operator==(const NewDiscoverWallpaperCard&) const = default;
};

} // namespace marivolt
