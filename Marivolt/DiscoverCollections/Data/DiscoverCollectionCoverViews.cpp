/*
 * Turns a collection into a drawn cover in two stages. The outer view builds a cache request from
 * the collection, variant and blocked tags; the inner view keeps a snapshot for it and draws that
 * image beneath the optional preview. The request's identity links the two: it decides whether the
 * snapshot's image may be shown and keys the loading task.
 */
#include "Marivolt/DiscoverCollections/Data/DiscoverCollectionCoverViews.hpp"

#include "Marivolt/WallpaperDetail/PreviewPlayer.hpp"
#include "MarivoltUI/Diagnostics/MarivoltPerformanceIsolation.hpp"

namespace marivolt {

namespace declarative = platform::declarative;
using declarative::AnyView;

bool DiscoverCollectionPreview::switchedOff() {
    // Read once, on the first call; later calls reuse that answer for the life of the process.
    static const bool off = MarivoltPerformanceIsolation::isMode("noCardPreview");
    return off;
}

AnyView DiscoverCollectionPreview::body() const {
    if (!isActive || switchedOff() || !previewID || previewID->empty())
        return AnyView(declarative::EmptyView());
    PreviewPlayer player;
    player.recordID = platform::cloud::RecordID(*previewID);
    return declarative::accessibilityHidden(AnyView(player));
}

// The factory copies the member `request`, not the moved-from parameter, so `request` must stay
// declared before `artwork`. It captures no `this`, so it doesn't depend on this view value's
// lifetime.
DiscoverResolvedCollectionCover::DiscoverResolvedCollectionCover(
    std::optional<std::string> preview, bool previewActive, bool promoted, Request coverRequest,
    std::shared_ptr<DiscoverCollectionCoverCache> cache)
    : previewID(std::move(preview)), previewIsActive(previewActive), isPromoted(promoted),
      request(std::move(coverRequest)), artwork([request = request, cache, promoted] {
          auto owner = cache ? cache : DiscoverCollectionCoverCache::shared().shared_from_this();
          return DiscoverCollectionArtworkSnapshot::make(request, owner, promoted);
      }) {}

declarative::Color DiscoverResolvedCollectionCover::placeholder() {
    return declarative::Color::hierarchical(1).opacity(0.15);
}

AnyView DiscoverResolvedCollectionCover::body() const {
    auto snapshot = artwork.object();
    // After a request change the snapshot can still carry the previous key until load() follows,
    // so the identity check keeps the old picture from appearing under the new request.
    AnyView picture = snapshot->identity() == request.identity && snapshot->image()
                          ? snapshot->image().resizable()
                          : AnyView(placeholder());
    const bool offersItself = !isPromoted && request.variant == DiscoverCollectionArtworkVariant::card;
    const Request shown = request;
    return AnyView(
               declarative::ZStack({picture, AnyView(DiscoverCollectionPreview(previewID, previewIsActive))}))
        .onAppear([snapshot, offersItself] {
            if (offersItself)
                snapshot->cache().registerPromotionSource(snapshot);
        })
        .onDisappear([snapshot] { snapshot->cache().unregisterPromotionSource(snapshot.get()); })
        .task(request.identity, [snapshot, shown] { return snapshot->load(shown); });
}

DiscoverCollectionCover
DiscoverCollectionCover::make(DiscoverCollection collection, DiscoverCollectionArtworkVariant variant,
                              bool previewIsActive, bool isPromoted,
                              std::shared_ptr<DiscoverCollectionCoverCache> cache,
                              std::shared_ptr<DiscoverCollectionArtworkSources> sources) {
    auto& registry = sources ? *sources : DiscoverCollectionArtworkSources::shared();
    const auto tags = currentBlockedTags();
    // The source id must be read before `collection` is moved into the result below.
    auto state = registry.state(collection.artworkSourceID.value_or(""));
    // Positional initialisation: the leading braces are the View base, and the rest must follow
    // the member declaration order.
    return DiscoverCollectionCover{{},
                                   std::move(collection),
                                   variant,
                                   previewIsActive,
                                   isPromoted,
                                   !tags.empty(),
                                   tags,
                                   declarative::ObservedObject<DiscoverCollectionArtworkSourceState>(state),
                                   std::move(cache),
                                   std::move(sources)};
}

AnyView DiscoverCollectionCover::body() const {
    (void)source->generation(); // a new generation is a new key, so the cover is made again
    // With blocking off the key carries an empty set, so it equals that of a cover with no blocked
    // tags and shares its cache entry.
    const std::set<std::string> tags = enableTagBlocking ? blockedTags : std::set<std::string>{};
    DiscoverCollectionCoverCache::Request request(collection, tags, variant, sources.get());
    const bool playsPreview = previewIsActive && variant == DiscoverCollectionArtworkVariant::card;
    return AnyView(DiscoverResolvedCollectionCover(collection.previewID, playsPreview, isPromoted,
                                                   std::move(request), cache));
}

} // namespace marivolt
