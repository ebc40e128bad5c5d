/*
 * Lets a test decide when each media load of the store finishes. The callbacks that source()
 * returns answer cache lookups at once from public maps, while a load records its request and
 * suspends on a continuation queued under its key. A deliver call resumes one such continuation
 * and runs the main executor until idle, so a test can check the store on the next line. The item
 * builders at the end derive ids from a number, which lets expectations name the ids directly.
 */
#pragma once

// A media source whose thumbnails and movies the test hands out one request at a time (oldest first for one key), and the
// hero items the store tests page through.

#include "Marivolt/DiscoverHero/DiscoverHeroMediaStore.hpp"
#include "Platform/core/Continuation.hpp"
#include "Platform/core/MainExecutor.hpp"

#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace marivolt::test {

// The callbacks capture the address of the fake, so it must stay in place and outlive their use by
// a store. Copying or moving it would leave them pointing at the old object.
class FakeHeroMediaSource {
public:
    using Image = DiscoverHeroMediaStore::Image;
    using URL = platform::foundation::URL;

    std::map<std::string, Image> sharedCache;      // the shared thumbnail cache
    std::map<std::string, URL> cachedPreviews;     // movies already on disk, by record name
    std::vector<std::string> thumbnailRequests;    // in the order the store asked
    std::vector<std::string> previewFetches;       // record names, in order
    std::vector<std::string> fetchArguments;       // "<id> <suffix> <field> <extension>"

    DiscoverHeroMediaStore::MediaSource source() {
        DiscoverHeroMediaStore::MediaSource s;
        s.cachedThumbnail = [this](const std::string& id) -> Image {
            auto found = sharedCache.find(id);
            return found == sharedCache.end() ? nullptr : found->second;
        };
        s.loadThumbnail = [this](std::string id) { return waitThumbnail(this, std::move(id)); };
        s.cachedPreviewURL = [this](const std::string& name) -> std::optional<URL> {
            auto found = cachedPreviews.find(name);
            if (found == cachedPreviews.end())
                return std::nullopt;
            return found->second;
        };
        s.fetchCatalogMedia = [this](std::string id, std::string suffix, std::string field, std::string extension) {
            // Recorded as the callback is called, whereas previewFetches is filled in the body of
            // the coroutine.
            fetchArguments.push_back(id + " " + suffix + " " + field + " " + extension);
            return waitPreview(this, std::move(id));
        };
        return s;
    }

    bool isWaitingForThumbnail(const std::string& id) const { return thumbnails_.contains(id); }
    bool isWaitingForPreview(const std::string& name) const { return previews_.contains(name); }
    // Throws if nothing waits under the id, so run the executor first to let the load reach the
    // fake. A null image plays a load that ended without a picture.
    void deliverThumbnail(const std::string& id, Image image) {
        take(thumbnails_, id).resume(std::move(image));
        platform::core::MainExecutor::shared().runUntilIdle();
    }
    void deliverPreview(const std::string& name, std::optional<URL> url) {
        take(previews_, name).resume(std::move(url));
        platform::core::MainExecutor::shared().runUntilIdle();
    }

private:
    // The id is taken by value because the coroutine goes on using it after the caller's string
    // may be gone. Being static with an explicit self, it does not depend on the lifetime of the
    // lambda that calls it.
    static platform::core::Task<Image> waitThumbnail(FakeHeroMediaSource* self, std::string id) {
        self->thumbnailRequests.push_back(id);
        auto body = [self, id](platform::core::Continuation<Image> c) { self->thumbnails_[id].push_back(c); };
        co_return co_await platform::core::withContinuation<Image>(body);
    }
    static platform::core::Task<std::optional<URL>> waitPreview(FakeHeroMediaSource* self, std::string name) {
        self->previewFetches.push_back(name);
        auto body = [self, name](platform::core::Continuation<std::optional<URL>> c) {
            self->previews_[name].push_back(c);
        };
        co_return co_await platform::core::withContinuation<std::optional<URL>>(body);
    }
    // The oldest waiting request of the key.
    template <class T>
    static platform::core::Continuation<T>
    take(std::map<std::string, std::deque<platform::core::Continuation<T>>>& from, const std::string& key) {
        auto found = from.find(key);
        if (found == from.end())
            throw std::logic_error("no request for " + key);
        auto c = found->second.front();
        found->second.pop_front();
        // An emptied queue takes its key along, because the isWaiting checks only look for the
        // key. With two requests under "same", the first take leaves the key and the second
        // removes it.
        if (found->second.empty())
            from.erase(found);
        return c;
    }

    // A queue for each key, since a reset followed by a new load leaves two requests for one id.
    // Only a delivery removes an entry; a cancelled load stays queued and is still served first.
    std::map<std::string, std::deque<platform::core::Continuation<Image>>> thumbnails_;
    std::map<std::string, std::deque<platform::core::Continuation<std::optional<URL>>>> previews_;
};

// Item "i<n>" with thumbnail "t<n>" and, unless `withPreview` is false, the standard preview "p<n>".
inline DiscoverHeroItem heroItem(int n, bool withPreview = true) {
    MarivoltCatalogItem entry;
    entry.marivoltId = "i" + std::to_string(n);
    entry.thumbnailId = "t" + std::to_string(n);
    entry.title = "Item " + std::to_string(n);
    if (withPreview)
        entry.previewId = "p" + std::to_string(n);
    return DiscoverHeroItem(entry, std::nullopt);
}

// The ids run from i0 to i(count-1), so an item's index is also its number; a count of 0 gives an
// empty list.
inline std::vector<DiscoverHeroItem> heroItems(int count) {
    std::vector<DiscoverHeroItem> items;
    for (int i = 0; i < count; ++i)
        items.push_back(heroItem(i));
    return items;
}

} // namespace marivolt::test
