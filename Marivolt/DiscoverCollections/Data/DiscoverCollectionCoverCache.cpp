/*
 * Works out which thumbnail may stand as a collection's cover, loads it and keeps it for a limited
 * time. A Request turns a collection, blocked tags and a variant into the identity under which
 * covers are stored. image() returns a still valid cover, joins a running load or starts a new
 * one, and writes the outcome to the Result that holders of the same identity share. A Result can
 * outlive its cache entry, so eviction and failure empty it explicitly. A
 * DiscoverCollectionArtworkSnapshot starts in make() from a picture already at hand and is brought
 * up to date by load().
 */
#include "Marivolt/DiscoverCollections/Data/DiscoverCollectionCoverCache.hpp"

#include "Marivolt/Catalog/MarivoltThumbnailStore.hpp"

#include <algorithm>
#include <chrono>

namespace marivolt {

namespace core = platform::core;
using UUID = platform::foundation::UUID;
using Identity = DiscoverCollectionCoverCache::Identity;

// Equal identities must hash alike, so a field may be added here only if equality compares it too;
// leaving one out merely costs collisions.
std::size_t DiscoverCollectionCoverCache::IdentityHash::operator()(const Identity& identity) const noexcept {
    ValueHasher hasher;
    hasher.add(identity.recordID);
    hasher.add(identity.thumbnailID);
    hasher.add(identity.largeThumbnailID);
    hasher.add(identity.sourceID);
    hasher.add(identity.legacyFingerprint);
    std::size_t tags = 0; // order-independent
    for (const auto& tag : identity.blockedTags)
        tags += std::hash<std::string>()(tag);
    hasher.add(tags);
    hasher.add(std::size_t(identity.variant));
    hasher.add(identity.sourceGeneration.has_value());
    if (identity.sourceGeneration)
        hasher.add(std::hash<UUID>()(*identity.sourceGeneration));
    return hasher.value();
}

DiscoverCollectionCoverCache::Request::Request(DiscoverCollection collectionValue,
                                               const std::set<std::string>& tags, Variant variantValue,
                                               DiscoverCollectionArtworkSources* sources)
    : collection(std::move(collectionValue)), variant(variantValue) {
    // Lower-casing makes tag sets that differ only in case share one identity: {"Cars"} and
    // {"cars"} find the same cover.
    for (const auto& tag : tags)
        blockedTags.insert(lowercased(tag));
    identity.recordID = collection.recordID;
    identity.thumbnailID = collection.thumbnailID;
    identity.largeThumbnailID = collection.largeThumbnailID;
    identity.sourceID = collection.artworkSourceID;
    identity.legacyFingerprint = collection.legacyArtworkFingerprint;
    identity.blockedTags = blockedTags;
    identity.variant = variant;
    if (collection.usesPreparedArtwork) {
        auto& registry = sources ? *sources : DiscoverCollectionArtworkSources::shared();
        // The generation becomes part of the key, so a new registration of the source leads to a
        // new identity and a fresh load instead of a hit on the old cover. Collections without
        // prepared artwork leave it unset.
        identity.sourceGeneration = registry.state(collection.artworkSourceID.value_or(""))->generation();
    }
}

CardImage DiscoverCollectionCoverCache::Result::validImage() const {
    if (!validatedAt_)
        return {};
    const std::chrono::duration<double> age = clock_.now() - *validatedAt_;
    // The limit itself is already too old: with a lifetime of 60 seconds, an age of 59.9 still
    // gives the image and 60 gives none. The stored image is not cleared here; that happens
    // through store().
    return age.count() < lifetime_ ? storedImage_.get() : CardImage();
}

void DiscoverCollectionCoverCache::Result::store(CardImage image,
                                                 std::optional<Clock::TimePoint> validatedAt) {
    // Written before the image, so that code reacting to set() and calling validImage() already
    // sees the new time. For an equal image only the time changes.
    validatedAt_ = validatedAt;
    if (!(image == storedImage_.get()))
        storedImage_.set(image);
}

DiscoverCollectionCoverCache& DiscoverCollectionCoverCache::shared() {
    static auto* instance =
        new std::shared_ptr<DiscoverCollectionCoverCache>(make(&loadCoverImage, core::defaultClock()));
    return **instance;
}

std::shared_ptr<DiscoverCollectionCoverCache> DiscoverCollectionCoverCache::make(Loader loader, Clock& clock,
                                                                                 std::size_t capacity) {
    return std::shared_ptr<DiscoverCollectionCoverCache>(
        new DiscoverCollectionCoverCache(std::move(loader), clock, capacity));
}

DiscoverCollectionCoverCache::DiscoverCollectionCoverCache(Loader loader, Clock& clock, std::size_t capacity)
    : capacity_(capacity), loader_(std::move(loader)), clock_(clock) {}

// Looks in the cache entries first, then among Results that someone still holds, and makes a new
// one last. Holders of one identity thus keep the same object across eviction and reloading.
// Asking for a Result adds no cache entry, so it neither uses capacity nor starts a load.
std::shared_ptr<DiscoverCollectionCoverCache::Result>
DiscoverCollectionCoverCache::result(const Request& request) {
    const auto& key = request.identity;
    if (auto entry = entries_.find(key); entry != entries_.end())
        return entry->second.result;
    if (auto observed = observations_.find(key); observed != observations_.end())
        if (auto alive = observed->second.lock())
            return alive;
    auto made = std::make_shared<Result>(validationLifetime_, clock_);
    std::erase_if(observations_, [](const auto& pair) { return pair.second.expired(); });
    observations_[key] = made;
    return made;
}

void DiscoverCollectionCoverCache::touch(const Identity& key) {
    std::erase(recency_, key);
    recency_.push_back(key);
}

// Leaves the Result untouched: holders keep seeing its image until the caller also stores an empty
// one.
void DiscoverCollectionCoverCache::forget(const Identity& key) {
    entries_.erase(key);
    std::erase(recency_, key);
}

bool DiscoverCollectionCoverCache::isLoading(const Request& request) const {
    auto entry = entries_.find(request.identity);
    return entry != entries_.end() && entry->second.task.has_value();
}

CardImage DiscoverCollectionCoverCache::cachedImage(const Request& request) {
    auto entry = entries_.find(request.identity);
    if (entry == entries_.end())
        return {};
    auto image = entry->second.result->validImage();
    // An expired or still loading cover does not count as a use, so its place in the eviction
    // order stays as it was.
    if (image)
        touch(request.identity);
    return image;
}

void DiscoverCollectionCoverCache::evictForNewEntry() {
    // Makes room for one more entry: with a capacity of 3 and 3 entries, the least recently used
    // one goes and 2 remain. The test of recency_ ends the loop when nothing is left to evict, as
    // with a capacity of 0.
    while (entries_.size() >= capacity_ && !recency_.empty()) {
        const Identity oldest = recency_.front();
        if (auto entry = entries_.find(oldest); entry != entries_.end()) {
            if (entry->second.task)
                entry->second.task->cancel();
            // Keeps the Result alive past the erase, so it can still be emptied when the entry was
            // its last holder.
            auto result = entry->second.result;
            entries_.erase(entry);
            // The evicted key's holders no longer see its image.
            result->store(CardImage(), std::nullopt);
        }
        recency_.erase(recency_.begin());
    }
}

core::Task<CardImage> DiscoverCollectionCoverCache::image(Request request) {
    auto self = shared_from_this();
    if (co_await core::taskIsCancelled())
        co_return CardImage();
    if (auto cached = cachedImage(request))
        co_return cached;
    const Identity key = request.identity;
    // Taken before forget() below, so that a reload writes to the same Result the earlier entry
    // had and its holders see the new cover.
    auto slot = result(request);

    auto entry = entries_.find(key);
    if (entry != entries_.end() && entry->second.task) {
        touch(key); // join the running load
    } else {
        // Removing the expired entry first frees its place, so refreshing a cover in a full cache
        // evicts no other cover.
        forget(key);
        slot->store(CardImage(), std::nullopt); // a stale image is no longer offered
        evictForNewEntry();
        // The load never fails: an error or a cancellation is no image.
        auto task = core::spawnOnMain([loader = loader_, request]() -> core::Task<CardImage> {
            CardImage image;
            try {
                image = co_await loader(request);
            } catch (...) {
                image = CardImage();
            }
            co_return image;
        });
        // The new token tells this load from an earlier or later one under the same key.
        entry = entries_.insert_or_assign(key, Entry{UUID(), task, slot}).first;
        touch(key);
    }

    if (!entry->second.task)
        co_return slot->validImage();
    // Token and task are copied out because the entry may be erased or replaced while this caller
    // waits, which would leave the iterator dangling.
    const UUID token = entry->second.token;
    const auto task = *entry->second.task;
    const CardImage image = co_await task.value();

    auto current = entries_.find(key);
    if (current == entries_.end() || current->second.token != token)
        co_return CardImage(); // replaced by a newer load, or evicted
    if (task.isCancelled())
        co_return CardImage();
    // Callers that shared the load find the task already cleared and skip this part, so the
    // validity period starts once, when the first of them resumes.
    if (current->second.task) { // the first caller back finishes the entry
        if (image) {
            current->second.task.reset();
            slot->store(image, clock_.now());
        } else {
            // No image is not remembered: the entry goes, callers that resume later get nothing
            // either, and the next request loads again.
            forget(key);
            slot->store(CardImage(), std::nullopt);
        }
    }
    // Tested after the entry is finished, so a loaded cover is kept for others even when this
    // caller was cancelled.
    if (co_await core::taskIsCancelled())
        co_return CardImage();
    co_return image;
}

void DiscoverCollectionCoverCache::registerPromotionSource(
    const std::shared_ptr<DiscoverCollectionArtworkSnapshot>& snapshot) {
    // Removes the snapshot before adding it, so registering twice leaves one element, now at the
    // end. Dead pointers are swept out on the way.
    std::erase_if(promotionSources_, [&](const auto& weak) {
        auto alive = weak.lock();
        return !alive || alive == snapshot;
    });
    promotionSources_.push_back(snapshot);
}

void DiscoverCollectionCoverCache::unregisterPromotionSource(
    const DiscoverCollectionArtworkSnapshot* snapshot) {
    // The raw pointer is only compared, not dereferenced.
    std::erase_if(promotionSources_, [&](const auto& weak) {
        auto alive = weak.lock();
        return !alive || alive.get() == snapshot;
    });
}

CardImage DiscoverCollectionCoverCache::mountedArtwork(const Request& request) {
    std::erase_if(promotionSources_, [](const auto& weak) { return weak.expired(); });
    // The earliest registered snapshot with the same identity and an image wins. The age of its
    // image is not considered, so a picture already past its validity in the cache can still be
    // handed on.
    for (const auto& weak : promotionSources_) {
        auto snapshot = weak.lock();
        if (snapshot && snapshot->identity() == request.identity && snapshot->image())
            return snapshot->image();
    }
    return {};
}

core::Task<CardImage> DiscoverCollectionCoverCache::loadCoverImage(Request request) {
    co_await core::resumeOnMain();
    // The keyword check comes before the thumbnail is requested, so a blocked cover is not fetched
    // at all.
    auto id = co_await coverThumbnailID(request.collection, request.blockedTags, request.variant);
    if (!id || (co_await core::taskIsCancelled()))
        co_return CardImage();
    auto image = co_await MarivoltThumbnailStore::shared().thumbnail(*id);
    if (co_await core::taskIsCancelled())
        co_return CardImage();
    co_return CardImage(image);
}

namespace {

bool disjoint(const MarivoltRecord& record, const std::set<std::string>& blockedTags) {
    return !hasBlockedKeyword(record, blockedTags);
}

// The pointer leads into the optional itself and lives no longer than it does. coverThumbnailID()
// may hold such pointers across suspensions because it takes its collection by value.
const std::string* nonEmpty(const std::optional<std::string>& value) {
    return value && !value->empty() ? &*value : nullptr;
}

// A member record's cover: its thumbnail, when no keyword is blocked.
std::optional<std::string> memberThumbnail(const MarivoltRecord& record,
                                           const std::set<std::string>& blockedTags) {
    if (!disjoint(record, blockedTags))
        return std::nullopt;
    auto thumbnail = record.thumbnail();
    if (!thumbnail)
        return std::nullopt;
    return thumbnail->recordID.recordName;
}

} // namespace

// Prepared artwork has a single possible cover, accepted or refused by the record of its source
// wallpaper. Other collections try their wallpapers in turn until one passes. An answer of none
// means there is no cover to show.
core::Task<std::optional<std::string>> DiscoverCollectionCoverCache::coverThumbnailID(
    DiscoverCollection collection, std::set<std::string> blockedTags, Variant variant,
    DiscoverRecordLoader recordLoader, DiscoverCollectionArtworkSources* sources) {
    std::set<std::string> tags;
    // Lower-cased here as well, so callers that do not come through a Request get the same
    // matching.
    for (const auto& tag : blockedTags)
        tags.insert(lowercased(tag));

    if (collection.usesPreparedArtwork) {
        const std::string* sourceID = nonEmpty(collection.artworkSourceID);
        if (!sourceID)
            co_return std::nullopt;
        const std::string* selected =
            nonEmpty(variant == Variant::full ? collection.largeThumbnailID : collection.thumbnailID);
        if (!selected)
            co_return std::nullopt;
        std::optional<MarivoltRecord> source;
        // Without a loader the registry answers, sharing its batches and recent validations; a
        // loader that was passed in is asked for this one name directly.
        if (!recordLoader) {
            auto& registry = sources ? *sources : DiscoverCollectionArtworkSources::shared();
            source = co_await registry.recordForSource(*sourceID);
        } else {
            std::optional<DiscoverRecordsByName> fetched;
            try {
                std::vector<std::string> names(1, *sourceID);
                fetched = co_await recordLoader(std::move(names));
            } catch (...) {
                // No source record: no cover.
            }
            if (fetched)
                if (auto found = fetched->find(*sourceID); found != fetched->end())
                    source = found->second;
        }
        if (!source || (co_await core::taskIsCancelled()))
            co_return std::nullopt;
        if (source->recordID().recordName != *sourceID)
            co_return std::nullopt;
        // Both sizes must have ids of their own: a small and a large id of "a" give no cover,
        // whichever variant is wanted.
        if (collection.thumbnailID == collection.largeThumbnailID)
            co_return std::nullopt;
        auto thumbnail = source->thumbnail();
        auto large = source->largeThumbnail();
        // The chosen id must not be one of the wallpaper's ordinary thumbnails. Both are compared
        // for either variant: if the wallpaper has "t1" and "t2", a small cover naming "t2" is
        // refused too.
        if ((thumbnail && thumbnail->recordID.recordName == *selected) ||
            (large && large->recordID.recordName == *selected))
            co_return std::nullopt;
        if (!disjoint(*source, tags))
            co_return std::nullopt;
        co_return *selected;
    }

    std::vector<std::string> candidates;
    // The chosen cover wallpaper goes first and is skipped among the items: with cover b and items
    // a, b, c the order is b, a, c. Without a chosen one no item is skipped.
    if (collection.coverWallpaperID)
        candidates.push_back(*collection.coverWallpaperID);
    for (const auto& item : collection.items)
        if (item.marivoltId != collection.coverWallpaperID)
            candidates.push_back(item.marivoltId);
    auto loader = recordLoader ? recordLoader : defaultMemberRecordLoader();
    for (const auto& candidate : candidates) {
        if (co_await core::taskIsCancelled())
            co_return std::nullopt;
        auto item = std::find_if(collection.items.begin(), collection.items.end(),
                                 [&](const MarivoltCatalogItem& i) { return i.marivoltId == candidate; });
        // The cover wallpaper need not be among the items; it is then fetched by name below.
        if (item != collection.items.end()) {
            // With nothing blocked there are no keywords to check, so the item's own thumbnail id
            // is enough and no record is needed.
            if (tags.empty() && !item->thumbnailId.empty())
                co_return item->thumbnailId;
            auto embedded = item->makeRecord();
            if (embedded && embedded->recordID().recordName == candidate) {
                if (auto id = memberThumbnail(*embedded, tags))
                    co_return id;
                // The embedded record has already settled this candidate, so fetching it again is
                // spared. An item that yields no matching record goes on to the fetch.
                continue;
            }
        }
        std::optional<DiscoverRecordsByName> fetched;
        try {
            std::vector<std::string> names(1, candidate);
            fetched = co_await loader(std::move(names));
        } catch (...) {
            // A member that cannot be fetched does not supply the cover.
        }
        // A failed fetch, a missing record or one under another name rules out this candidate
        // only, and the search moves to the next.
        if (!fetched)
            continue;
        auto found = fetched->find(candidate);
        if (found == fetched->end() || found->second.recordID().recordName != candidate)
            continue;
        if (auto id = memberThumbnail(found->second, tags))
            co_return id;
    }
    co_return std::nullopt;
}

std::shared_ptr<DiscoverCollectionArtworkSnapshot> DiscoverCollectionArtworkSnapshot::make(
    const Request& request, std::shared_ptr<DiscoverCollectionCoverCache> cache, bool isPromoted) {
    std::shared_ptr<DiscoverCollectionArtworkSnapshot> snapshot(new DiscoverCollectionArtworkSnapshot());
    snapshot->cache_ = std::move(cache);
    snapshot->identity_ = request.identity;
    if (isPromoted) {
        snapshot->image_ = snapshot->cache_->mountedArtwork(request);
        // Remembers that the picture came from another snapshot, which lets load() leave it in
        // place.
        snapshot->inheritedMountedArtwork_ = static_cast<bool>(snapshot->image_);
    }
    // Also the fallback for a promoted snapshot that found no mounted picture. It starts no load,
    // so the image may stay empty until load() runs.
    if (!snapshot->image_)
        snapshot->image_ = snapshot->cache_->result(request)->validImage();
    return snapshot;
}

core::Task<void> DiscoverCollectionArtworkSnapshot::load(Request request) {
    auto self = shared_from_this();
    if (co_await core::taskIsCancelled())
        co_return;
    // A snapshot can be reused for another request. Inherited artwork belongs to the old identity,
    // so the flag is cleared and the new cover gets loaded.
    if (!(identity_ == request.identity)) {
        changed();
        identity_ = request.identity;
        inheritedMountedArtwork_ = false;
        image_ = cache_->result(request)->validImage();
    }
    if (inheritedMountedArtwork_)
        co_return;
    auto fresh = co_await cache_->image(request);
    // Another load() may have switched the identity during the wait; the late answer for the
    // earlier request is then dropped.
    if ((co_await core::taskIsCancelled()) || !(identity_ == request.identity))
        co_return;
    // An empty answer replaces the image too, so a cover that is no longer allowed disappears. An
    // equal one causes no change notice.
    if (!(fresh == image_)) {
        changed();
        image_ = fresh;
    }
}

} // namespace marivolt
