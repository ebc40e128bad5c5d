/*
 * Keeps a full-artwork request and its card counterpart in step, and holds the picture last
 * obtained for each. Construction and update() read both pictures from the cache's present
 * results, while load() suspends on the cache for one of them and stores the answer if it still
 * belongs to the current request and differs from the picture held.
 */
#include "Marivolt/DiscoverCollections/Pages/DiscoverCollectionDetailArtwork.hpp"

namespace marivolt {

namespace core = platform::core;

std::shared_ptr<DiscoverCollectionDetailArtwork>
DiscoverCollectionDetailArtwork::make(const Request& request, std::shared_ptr<DiscoverCollectionCoverCache> cache) {
    if (!cache)
        cache = DiscoverCollectionCoverCache::shared().shared_from_this();
    return std::shared_ptr<DiscoverCollectionDetailArtwork>(new DiscoverCollectionDetailArtwork(request, cache));
}

DiscoverCollectionDetailArtwork::DiscoverCollectionDetailArtwork(const Request& request,
                                                                 std::shared_ptr<DiscoverCollectionCoverCache> cache)
    : cache_(std::move(cache)), fullRequest_(request), thumbnailRequest_(thumbnailRequestFor(request)) {
    readCache();
}

DiscoverCollectionDetailArtwork::Request DiscoverCollectionDetailArtwork::thumbnailRequestFor(const Request& fullRequest) {
    // A copy keeps the very source generation the full request was made with.
    Request thumbnail = fullRequest;
    // The variant is kept in the request and again in its identity; setting one alone would leave
    // them disagreeing.
    thumbnail.variant = Variant::card;
    thumbnail.identity.variant = Variant::card;
    return thumbnail;
}

void DiscoverCollectionDetailArtwork::readCache() {
    fullImage_ = cache_->result(fullRequest_)->validImage();
    thumbnailImage_ = cache_->result(thumbnailRequest_)->validImage();
}

void DiscoverCollectionDetailArtwork::update(const Request& fullRequest) {
    if (fullRequest.identity == fullRequest_.identity)
        return;
    changed();
    fullRequest_ = fullRequest;
    thumbnailRequest_ = thumbnailRequestFor(fullRequest);
    readCache();
}

core::Task<void> DiscoverCollectionDetailArtwork::load(Variant variant) {
    // Keeps the holder alive across the suspension.
    auto self = shared_from_this();
    // Copied before the suspension, since update() may replace the request meanwhile. The full
    // identity serves card loads too, as both requests change together.
    const auto noted = fullRequest_.identity;
    Request request = variant == Variant::full ? fullRequest_ : thumbnailRequest_;
    CardImage image = co_await cache_->image(std::move(request));
    if (co_await core::taskIsCancelled())
        co_return;
    if (!(fullRequest_.identity == noted))
        co_return;
    CardImage& held = variant == Variant::full ? fullImage_ : thumbnailImage_;
    if (image == held)
        co_return;
    changed();
    held = std::move(image);
}

} // namespace marivolt
