#pragma once

// The one cache of collection covers: turns a cover request (the collection, the blocked tags, the
// variant and, for prepared artwork, the source's registration generation) into an image. At most
// 32 keys in least-recently-used order; an image is fresh for 60 seconds after its load; one load
// per key however many views ask; a promoted cover may copy the image its on-screen card shows.
//
// Views hold an artwork snapshot (DiscoverCollectionArtworkSnapshot), which reads the cache at
// once when made and asks it for a fresh image while on screen. Main executor only: loads are
// main-executor tasks, so completions and every waiting caller run one after another there.

#include "Marivolt/DiscoverCollections/Data/DiscoverCollectionArtworkSources.hpp"
#include "Marivolt/DiscoverCollections/Data/DiscoverCollectionRecords.hpp"
#include "Marivolt/DiscoverCollections/DiscoverCollection.hpp"
#include "MarivoltUI/Cards/CardImage.hpp"
#include "Platform/core/Clock.hpp"
#include "Platform/core/TaskHandle.hpp"
#include "Platform/foundation/UUID.hpp"
#include "Platform/reactive/Published.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace marivolt {

class DiscoverCollectionArtworkSnapshot;

class DiscoverCollectionCoverCache : public std::enable_shared_from_this<DiscoverCollectionCoverCache> {
public:
    using Variant = DiscoverCollectionArtworkVariant;
    using Clock = platform::core::Clock;

    // The cache key: everything that decides a cover (a collection's title does not).
    struct Identity {
        std::string recordID;
        std::optional<std::string> thumbnailID;
        std::optional<std::string> largeThumbnailID;
        std::optional<std::string> sourceID;
        std::optional<std::string> legacyFingerprint;
        std::set<std::string> blockedTags;
        Variant variant = Variant::card;
        std::optional<platform::foundation::UUID> sourceGeneration; // prepared artwork only
        auto operator<=>(const Identity&) const = default;
        bool operator==(const Identity&) const = default;
    };
    struct IdentityHash {
        std::size_t operator()(const Identity& identity) const noexcept;
    };

    // What a view asks for; equal exactly when the identities are.
    struct Request {
        DiscoverCollection collection;
        std::set<std::string> blockedTags; // lower-cased
        Variant variant = Variant::card;
        Identity identity;
        // The identity reads the source's current generation from `sources` (the shared registry
        // when none is given).
        Request(DiscoverCollection collection, const std::set<std::string>& blockedTags, Variant variant,
                DiscoverCollectionArtworkSources* sources = nullptr);
        bool operator==(const Request& other) const { return identity == other.identity; }
    };

    // The image slot every holder of one key shares.
    class Result : public platform::reactive::ObservableObject {
    public:
        Result(double lifetime, Clock& clock) : lifetime_(lifetime), clock_(clock) {}
        CardImage storedImage() const { return storedImage_.get(); }
        std::optional<Clock::TimePoint> validatedAt() const { return validatedAt_; }
        // The stored image while younger than the lifetime (strictly); else nothing.
        CardImage validImage() const;
        // Sets the date, then the image unless it is the very image already stored.
        void store(CardImage image, std::optional<Clock::TimePoint> validatedAt);

    private:
        platform::reactive::Published<CardImage> storedImage_{*this, {}};
        std::optional<Clock::TimePoint> validatedAt_;
        double lifetime_;
        Clock& clock_;
    };

    using Loader = std::function<platform::core::Task<CardImage>(Request)>;

    static constexpr std::size_t kCapacity = 32;
    static constexpr double kValidationLifetime = 60;

    // The application's cache (default loader, default clock), kept for the process.
    static DiscoverCollectionCoverCache& shared();
    static std::shared_ptr<DiscoverCollectionCoverCache> make(Loader loader, Clock& clock,
                                                              std::size_t capacity = kCapacity);

    // The result of the key, shared by every holder; never loads.
    std::shared_ptr<Result> result(const Request& request);
    // The key's valid image, touching the key; nothing for a missing or stale entry.
    CardImage cachedImage(const Request& request);
    // The key's image: the cached one, else the running load joined, else a new load.
    platform::core::Task<CardImage> image(Request request);

    void registerPromotionSource(const std::shared_ptr<DiscoverCollectionArtworkSnapshot>& snapshot);
    void unregisterPromotionSource(const DiscoverCollectionArtworkSnapshot* snapshot);
    // The image of the first mounted snapshot that shows this key, if any.
    CardImage mountedArtwork(const Request& request);

    // Keys in use order, least recently used first (for tests and diagnostics).
    const std::vector<Identity>& recency() const { return recency_; }
    bool holdsEntry(const Request& request) const { return entries_.contains(request.identity); }
    bool isLoading(const Request& request) const;
    std::size_t entryCount() const { return entries_.size(); }

    // The default loader: the cover's thumbnail id, then that thumbnail from the shared
    // thumbnail store.
    static platform::core::Task<CardImage> loadCoverImage(Request request);

    // The thumbnail record to show for a collection, or none. Prepared artwork: the variant's
    // prepared thumbnail, when the source record (from `recordLoader`, else the registry) exists
    // under its name, the two prepared ids differ and neither is one of the source's own
    // thumbnails, and no keyword is blocked. Member artwork: the first candidate (cover wallpaper,
    // then items in order) whose record passes the blocked tags; with no blocked tags, an item's own
    // thumbnail id needs no record. Fetch errors only move on to the next candidate.
    static platform::core::Task<std::optional<std::string>>
    coverThumbnailID(DiscoverCollection collection, std::set<std::string> blockedTags, Variant variant,
                     DiscoverRecordLoader recordLoader = {},
                     DiscoverCollectionArtworkSources* sources = nullptr);

private:
    struct Entry {
        platform::foundation::UUID token;
        std::optional<platform::core::TaskHandle<CardImage>> task; // none once the load succeeded
        std::shared_ptr<Result> result;
    };

    DiscoverCollectionCoverCache(Loader loader, Clock& clock, std::size_t capacity);
    void touch(const Identity& key);
    void forget(const Identity& key);
    void evictForNewEntry();

    std::vector<std::weak_ptr<DiscoverCollectionArtworkSnapshot>> promotionSources_;
    std::size_t capacity_;
    Loader loader_;
    double validationLifetime_ = kValidationLifetime;
    Clock& clock_;
    std::unordered_map<Identity, Entry, IdentityHash> entries_;
    std::unordered_map<Identity, std::weak_ptr<Result>, IdentityHash> observations_;
    std::vector<Identity> recency_;
};

// What a cover view shows: the image of one key, read from the cache when made and refreshed by
// load() while the view is on screen. A promoted cover made while its card shows an image copies
// that image and never loads.
class DiscoverCollectionArtworkSnapshot
    : public platform::reactive::ObservableObject,
      public std::enable_shared_from_this<DiscoverCollectionArtworkSnapshot> {
public:
    using Request = DiscoverCollectionCoverCache::Request;
    static std::shared_ptr<DiscoverCollectionArtworkSnapshot>
    make(const Request& request, std::shared_ptr<DiscoverCollectionCoverCache> cache, bool isPromoted);

    const DiscoverCollectionCoverCache::Identity& identity() const { return identity_; }
    const CardImage& image() const { return image_; }
    bool inheritedMountedArtwork() const { return inheritedMountedArtwork_; }
    DiscoverCollectionCoverCache& cache() const { return *cache_; }

    // Follows the request: a new key drops to what the cache holds for it, then the cache's load.
    platform::core::Task<void> load(Request request);

private:
    DiscoverCollectionArtworkSnapshot() = default;
    void changed() { objectWillChange.send(platform::reactive::Void{}); }

    std::shared_ptr<DiscoverCollectionCoverCache> cache_;
    DiscoverCollectionCoverCache::Identity identity_;
    CardImage image_;
    bool inheritedMountedArtwork_ = false;
};

} // namespace marivolt
