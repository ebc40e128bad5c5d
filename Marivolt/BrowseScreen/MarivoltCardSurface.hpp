#pragma once

// The loading surface under the wallpaper card views: it finds or loads a card's thumbnail and
// hands its content the image to show and whether it is still loading. Used only by
// MarivoltCardView and MarivoltSourceCardView.
//
// What it shows: the image it loaded for the current id; else what cachedThumbnail() finds (a
// promoted surface asks the hand-off first, then the thumbnail store's memory cache), so a cached
// thumbnail shows from the first evaluation and a promoted copy shows the grid card's own image
// object. It never starts a load from its body: a task keyed by the id does, and restarts on an
// id change (a late result of the old id is dropped). A shown surface that is not promoted
// registers what it shows with the hand-off; going away unregisters it and forgets the loaded
// image, so a surface shown again takes its image from the cache or loads it anew.

#include "Marivolt/BrowseScreen/MarivoltCardThumbnailHandoff.hpp"
#include "Marivolt/Catalog/MarivoltThumbnailStore.hpp"
#include "MarivoltUI/Cards/CardImage.hpp"

#include "Platform/declarative/Declarative.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace marivolt {

// The thumbnail store the cards load from: the application's shared one unless a host sets
// another (the gallery and the tests set a store of their own).
struct MarivoltThumbnailStoreKey {
    using Value = MarivoltThumbnailStore*;
    static Value defaultValue();
};

struct MarivoltCardSurface : platform::declarative::View<MarivoltCardSurface> {
    using Image = MarivoltThumbnailStore::Image;
    using Content = std::function<platform::declarative::AnyView(const CardImage& image, bool isLoading)>;

    std::string thumbnailId;
    bool isPromoted = false;
    Content content;

    platform::declarative::StateObject<MarivoltCardThumbnailHandoff::Source> mountedThumbnail{
        [] { return std::make_shared<MarivoltCardThumbnailHandoff::Source>(); }};
    platform::declarative::State<Image> thumbnailImage{nullptr, "thumbnailImage"};
    platform::declarative::State<std::optional<std::string>> loadedThumbnailId{std::nullopt,
                                                                               "loadedThumbnailId"};
    platform::declarative::State<std::optional<std::string>> completedThumbnailId{std::nullopt,
                                                                                  "completedThumbnailId"};
    platform::declarative::Environment<MarivoltThumbnailStoreKey> store;

    MarivoltCardSurface(std::string id, bool promoted, Content makeContent)
        : thumbnailId(std::move(id)), isPromoted(promoted), content(std::move(makeContent)) {}

    // The image handed to the content.
    Image displayedThumbnail() const;
    // The hand-off's image for a promoted surface, else the store's cached one; never loads.
    Image cachedThumbnail() const;
    // Loading until the load of the current (non-empty) id has finished.
    bool isLoading() const { return !thumbnailId.empty() && completedThumbnailId.get() != thumbnailId; }

    platform::declarative::AnyView body() const;
};

} // namespace marivolt
