#pragma once

// The two pictures of a collection page's hero: the card cover (small, usually cached already
// because the user has just tapped that card) and the full artwork. Both are read from the cover
// cache when the holder is made or pointed at another request, so cached artwork shows in the
// first frame; load() asks the cache for one of them and keeps the answer only while the request
// it was asked for is still the current one.
//
// Main executor only. Announces each change itself (objectWillChange) before it makes it.

#include "Marivolt/DiscoverCollections/Data/DiscoverCollectionCoverCache.hpp"
#include "Platform/core/Task.hpp"
#include "Platform/reactive/Published.hpp"

#include <memory>

namespace marivolt {

class DiscoverCollectionDetailArtwork : public platform::reactive::ObservableObject,
                                        public std::enable_shared_from_this<DiscoverCollectionDetailArtwork> {
public:
    using Request = DiscoverCollectionCoverCache::Request;
    using Variant = DiscoverCollectionArtworkVariant;

    // `request` is the full-artwork request; `cache` null takes the shared cover cache.
    static std::shared_ptr<DiscoverCollectionDetailArtwork> make(const Request& request,
                                                                 std::shared_ptr<DiscoverCollectionCoverCache> cache);

    DiscoverCollectionCoverCache& cache() const { return *cache_; }
    const Request& fullRequest() const { return fullRequest_; }
    const Request& thumbnailRequest() const { return thumbnailRequest_; }
    const CardImage& fullImage() const { return fullImage_; }
    const CardImage& thumbnailImage() const { return thumbnailImage_; }

    // The card-variant request of the same collection, blocked tags and source generation.
    static Request thumbnailRequestFor(const Request& fullRequest);

    // Points the holder at another full request (same identity: nothing) and re-reads both
    // pictures from the cache's valid results, possibly none.
    void update(const Request& fullRequest);
    // Loads one of the pictures through the cache; dropped when the task was cancelled or the
    // holder was pointed at another request meanwhile.
    platform::core::Task<void> load(Variant variant);

private:
    DiscoverCollectionDetailArtwork(const Request& request, std::shared_ptr<DiscoverCollectionCoverCache> cache);
    void changed() { objectWillChange.send(platform::reactive::Void{}); }
    void readCache();

    std::shared_ptr<DiscoverCollectionCoverCache> cache_;
    Request fullRequest_;
    Request thumbnailRequest_;
    CardImage fullImage_;
    CardImage thumbnailImage_;
};

} // namespace marivolt
