/*
 * Keeps rendered caption bands by key and lets callers that want the same band wait for one
 * render. image() finds or creates the entry, adds itself as a waiter, awaits the task and then
 * looks the entry up again, because it may have been evicted or replaced meanwhile. The first
 * uncancelled waiter back stores the band and clears the task, so an entry with a task is still
 * rendering and one with an image is finished. entries_ and recency_ hold the same keys and have
 * to change together.
 */
#include "Marivolt/DiscoverCollections/Data/DiscoverCollectionCaptionCache.hpp"

#include "Marivolt/DiscoverCollections/DiscoverCollection.hpp"

#include <algorithm>
#include <cmath>

namespace marivolt {

namespace core = platform::core;
using UUID = platform::foundation::UUID;

std::size_t DiscoverCollectionCaptionCache::KeyHash::operator()(const Key& key) const noexcept {
    ValueHasher hasher;
    hasher.add(std::hash<const void*>()(key.source));
    hasher.add(std::hash<double>()(key.width));
    hasher.add(std::hash<double>()(key.height));
    hasher.add(std::hash<double>()(key.captionHeight));
    return hasher.value();
}

std::optional<DiscoverCollectionCaptionCache::Key>
DiscoverCollectionCaptionCache::makeKey(const Bitmap& source, double width, double height,
                                        double captionHeight) {
    // NaN must not get into a key: it does not equal itself, so its entry could never be found
    // again. Refusing a null source also serves lookUp(), where an expired weak pointer locks to
    // null and must not match.
    auto valid = [](double v) { return std::isfinite(v) && v > 0; };
    if (!source || !valid(width) || !valid(height) || !valid(captionHeight))
        return std::nullopt;
    // Clamped so that equal bands share an entry: at height 200, caption heights 250 and 200 both
    // become 200.
    return Key{source.get(), width, height, std::min(captionHeight, height)};
}

DiscoverCollectionCaptionCache& DiscoverCollectionCaptionCache::shared() {
    // Allocated and never freed, so the cache is not destroyed at process exit.
    static auto* instance = new std::shared_ptr<DiscoverCollectionCaptionCache>(make());
    return **instance;
}

std::shared_ptr<DiscoverCollectionCaptionCache> DiscoverCollectionCaptionCache::make(std::size_t capacity) {
    return std::shared_ptr<DiscoverCollectionCaptionCache>(new DiscoverCollectionCaptionCache(capacity));
}

DiscoverCollectionCaptionCache::~DiscoverCollectionCaptionCache() {
    for (auto& [key, entry] : entries_)
        if (entry->task)
            entry->task->cancel();
}

bool DiscoverCollectionCaptionCache::isRendering(const Key& key) const {
    auto found = entries_.find(key);
    return found != entries_.end() && found->second->task.has_value();
}

void DiscoverCollectionCaptionCache::markUsed(const Key& key) {
    std::erase(recency_, key);
    recency_.push_back(key);
}

void DiscoverCollectionCaptionCache::remove(const Key& key) {
    entries_.erase(key);
    std::erase(recency_, key);
}

// The entry of the key when it still belongs to this very image; a stale one is dropped.
std::shared_ptr<DiscoverCollectionCaptionCache::Entry>
DiscoverCollectionCaptionCache::lookUp(const Key& key, const Bitmap& source) {
    auto found = entries_.find(key);
    if (found == entries_.end())
        return nullptr;
    auto entry = found->second;
    if (entry->source.lock() == source)
        return entry;
    if (entry->task)
        entry->task->cancel();
    remove(key);
    return nullptr;
}

DiscoverCollectionCaptionCache::Bitmap DiscoverCollectionCaptionCache::cachedImage(const Bitmap& source,
                                                                                   double width,
                                                                                   double height,
                                                                                   double captionHeight) {
    auto key = makeKey(source, width, height, captionHeight);
    if (!key)
        return nullptr;
    auto entry = lookUp(*key, source);
    if (!entry || !entry->image)
        return nullptr;
    markUsed(*key);
    return entry->image;
}

core::Task<DiscoverCollectionCaptionCache::Bitmap>
DiscoverCollectionCaptionCache::image(Bitmap source, double width, double height, double captionHeight) {
    auto self = shared_from_this();
    if (co_await core::taskIsCancelled())
        co_return nullptr;
    auto madeKey = makeKey(source, width, height, captionHeight);
    if (!madeKey)
        co_return nullptr;
    const Key key = *madeKey;
    auto entry = lookUp(key, source);
    if (!entry) {
        // Tested before the eviction, so an image without pixels does not push out a finished
        // band.
        if (source->isEmpty())
            co_return nullptr;
        while (entries_.size() >= capacity_ && !recency_.empty()) {
            // A copy, because remove() erases from recency_ and must not compare against an
            // element of the vector it is shifting.
            const Key oldest = recency_.front();
            if (auto evicted = entries_.find(oldest); evicted != entries_.end() && evicted->second->task)
                evicted->second->task->cancel();
            remove(oldest);
        }
        auto worker = worker_;
        // The render holds the worker and the source but not the cache, so it does not keep the
        // cache alive.
        auto render = [worker, source, key]() -> core::Task<Bitmap> {
            Bitmap band;
            try {
                band = co_await worker->renderCaption(source, key.width, key.height, key.captionHeight);
            } catch (...) {
                band = nullptr; // a failed render is no band
            }
            co_return band;
        };
        entry = std::make_shared<Entry>();
        entry->source = source;
        entry->task = core::spawnOnMain(std::move(render));
        ++rendersStarted_;
        entries_[key] = entry;
    }
    markUsed(key);
    if (entry->image)
        co_return entry->image;
    if (!entry->task)
        co_return entry->image;

    const UUID identity = entry->identity;
    const UUID waiter;
    entry->waiters.insert(waiter);
    auto cancellation = co_await core::currentCancellation();
    std::uint64_t handler = 0;
    if (cancellation) {
        std::weak_ptr<DiscoverCollectionCaptionCache> weak = self;
        // The handler posts to the main executor, where entries_ may be touched, instead of
        // changing the entry wherever the cancellation happens.
        handler = cancellation->addHandler([weak, key, identity, waiter] {
            core::MainExecutor::shared().post([weak, key, identity, waiter] {
                if (auto cache = weak.lock())
                    cache->removeWaiter(key, identity, waiter);
            });
        });
    }
    // A copy of the handle, since the first waiter back resets the entry's task while others may
    // still have to resume.
    const auto task = *entry->task;
    const Bitmap rendered = co_await task.value();
    if (cancellation)
        cancellation->removeHandler(handler);

    Bitmap answer;
    auto current = entries_.find(key);
    if (co_await core::taskIsCancelled()) {
        answer = nullptr;
    } else if (current == entries_.end() || current->second->identity != identity) {
        answer = nullptr;
    } else if (current->second->image) {
        answer = current->second->image;
    } else if (!rendered) {
        // Dropped so that the next request renders again; waiters that resume later find no entry
        // and get null as well.
        remove(key);
    } else {
        current->second->image = rendered;
        current->second->task.reset();
        answer = rendered;
    }
    // Has to follow the storing of the band: with the task already reset, the last waiter to leave
    // does not remove the finished entry.
    removeWaiter(key, identity, waiter);
    co_return answer;
}

void DiscoverCollectionCaptionCache::removeWaiter(const Key& key, const UUID& identity, const UUID& waiter) {
    auto found = entries_.find(key);
    // The identity keeps a late call for an evicted render from touching a newer entry under the
    // same key.
    if (found == entries_.end() || found->second->identity != identity)
        return;
    auto entry = found->second;
    entry->waiters.erase(waiter);
    if (entry->waiters.empty() && entry->task) {
        entry->task->cancel();
        remove(key);
    }
}

} // namespace marivolt
