#pragma once

// The tall poster card of one Discover collection (the collection shelves of the Discover page,
// the cells of the page of all collections). DiscoverCachedCollectionPoster forms the cover request
// from the collection, the live tag-blocking preferences and the generation of the collection's
// artwork source; ResolvedCachedCollectionPoster owns the artwork snapshot of the shared cover
// cache and the caption band, and draws DiscoverCollectionPoster with them.
//
// The poster takes the size offered and adds no frame, clipping or corners of its own. Renders do
// no image work: the cover comes from the snapshot, the band from the stored caption or from a
// look-up in the caption cache that renders nothing; bands are rendered in the caption task only.
// Main thread only.

#include "Marivolt/DiscoverCollections/Data/DiscoverCollectionArtworkSources.hpp"
#include "Marivolt/DiscoverCollections/Data/DiscoverCollectionCaptionCache.hpp"
#include "Marivolt/DiscoverCollections/Data/DiscoverCollectionCoverCache.hpp"
#include "Marivolt/DiscoverCollections/DiscoverCollection.hpp"
#include "MarivoltUI/Cards/CardImage.hpp"
#include "Platform/declarative/Declarative.hpp"
#include "Platform/foundation/UserDefaults.hpp"
#include "Platform/reactive/Reactive.hpp"

#include <memory>
#include <optional>
#include <set>
#include <string>

namespace marivolt {

// The two tag-blocking preferences ("enableTagBlocking", default off; "blockedTags", default the
// one tag "anime girl") of one defaults suite, read at every call; it publishes (on the main
// thread) whenever either key changes in any process, so the views observing it draw again.
class DiscoverTagBlockingPreferences : public platform::reactive::ObservableObject {
public:
    // Over the standard defaults, kept for the process.
    static std::shared_ptr<DiscoverTagBlockingPreferences> shared();
    static std::shared_ptr<DiscoverTagBlockingPreferences> make(platform::foundation::UserDefaults suite);

    bool enableTagBlocking() const;
    std::set<std::string> blockedTags() const; // as stored (not lower-cased)
    // What applies now: the blocked tags when blocking is on, else none.
    std::set<std::string> appliedBlockedTags() const;

private:
    explicit DiscoverTagBlockingPreferences(platform::foundation::UserDefaults suite);
    platform::foundation::UserDefaults suite_;
    platform::reactive::AnyCancellable subscription_;
};

struct ResolvedCachedCollectionPoster : platform::declarative::View<ResolvedCachedCollectionPoster> {
    using Request = DiscoverCollectionCoverCache::Request;

    // The last caption band obtained and the cover object it was made from. The cover is held
    // weakly: a band never keeps an old cover alive, and one whose cover is gone is not used.
    struct Caption {
        std::weak_ptr<const void> source;
        CardImage image;
        bool operator==(const Caption& other) const {
            return !source.owner_before(other.source) && !other.source.owner_before(source) &&
                   image == other.image;
        }
    };
    // The key of the caption task: the cover object shown (none without a cover).
    struct CaptionIdentity {
        std::optional<const void*> source;
        auto operator<=>(const CaptionIdentity&) const = default;
        bool operator==(const CaptionIdentity&) const = default;
    };

    bool previewIsActive = false;
    bool isPromoted = false;
    DiscoverCollection collection;
    Request request;
    platform::declarative::StateObject<DiscoverCollectionArtworkSnapshot> snapshot;
    platform::declarative::State<std::optional<Caption>> caption{std::nullopt, "caption"};
    std::shared_ptr<DiscoverCollectionCaptionCache> captions; // null: the shared caption cache

    // `cache` null: the shared cover cache. The snapshot is made once per view identity, with the
    // request of that moment; later requests re-bind it in the cover task.
    ResolvedCachedCollectionPoster(bool previewIsActive, bool isPromoted, DiscoverCollection collection,
                                   Request request, std::shared_ptr<DiscoverCollectionCoverCache> cache = nullptr,
                                   std::shared_ptr<DiscoverCollectionCaptionCache> captions = nullptr);

    // The cover to show: the snapshot's image while the snapshot shows the request's key, else
    // none (an image loaded for an earlier request is never shown for a newer one).
    static CardImage coverImage(const DiscoverCollectionArtworkSnapshot& snapshot, const Request& request);
    // The object a cover image is known by (its pixels, or its file image); null for none.
    static std::shared_ptr<const void> coverObject(const CardImage& cover);
    // The band of this render: the stored caption while its cover is the one shown, else what the
    // caption cache holds already for the cover (decoded pixels only); none without a cover.
    static CardImage captionImage(const CardImage& cover, const std::optional<Caption>& stored,
                                  DiscoverCollectionCaptionCache& captions, double captionHeight);

    platform::declarative::AnyView body() const;
};

struct DiscoverCachedCollectionPoster : platform::declarative::View<DiscoverCachedCollectionPoster> {
    // The caption band's geometry: one band per cover for posters of every size.
    static constexpr double captionWidth = 286;
    static constexpr double captionStripHeight = 180;

    // Where the poster's data comes from; every member left empty is the application's shared one.
    struct Sources {
        std::shared_ptr<DiscoverCollectionCoverCache> covers;
        std::shared_ptr<DiscoverCollectionArtworkSources> artworkSources;
        std::shared_ptr<DiscoverCollectionCaptionCache> captions;
        std::shared_ptr<DiscoverTagBlockingPreferences> preferences;
    };

    DiscoverCollection collection;
    bool previewIsActive = false;
    bool isPromoted = false;
    platform::declarative::ObservedObject<DiscoverTagBlockingPreferences> preferences;
    platform::declarative::ObservedObject<DiscoverCollectionArtworkSourceState> source;
    Sources sources;

    // Observes the preferences and the state of the collection's artwork source (the empty id's
    // state when it has none).
    DiscoverCachedCollectionPoster(DiscoverCollection collection, bool previewIsActive, bool isPromoted,
                                   Sources sources = {});

    // The band's height: the card height of a collections shelf titled as the collection, 990
    // points wide.
    static double captionHeight(const DiscoverCollection& collection);
    // The cover request of this render: the card variant, the applied blocked tags (lower-cased),
    // and the source's current generation for prepared artwork.
    DiscoverCollectionCoverCache::Request request() const;

    platform::declarative::AnyView body() const;
};

} // namespace marivolt
