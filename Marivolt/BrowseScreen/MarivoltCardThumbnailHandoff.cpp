/*
 * Keeps an ordered list of weak handles to card sources and searches it for a live image by id.
 * Dead entries are swept on registering, unregistering and promoted lookups, so no timer or
 * destructor hook is needed. Each public operation on the list first checks for the main thread,
 * which stands in for a lock.
 */
#include "Marivolt/BrowseScreen/MarivoltCardThumbnailHandoff.hpp"

#include "Platform/core/MainExecutor.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace marivolt {

namespace {

void requireMainThread(const char* operation) {
    if (!platform::core::MainExecutor::isMainThread()) {
        std::fprintf(stderr, "MarivoltCardThumbnailHandoff::%s called off the main thread\n", operation);
        std::abort();
    }
}

} // namespace

MarivoltCardThumbnailHandoff& MarivoltCardThumbnailHandoff::shared() {
    static auto* instance = new MarivoltCardThumbnailHandoff(); // never destroyed: process-wide
    return *instance;
}

// With a null `source` only dead entries go, since an entry that locks never compares equal to
// null.
void MarivoltCardThumbnailHandoff::removeDeadAnd(const Source* source) {
    std::erase_if(sources_, [source](const WeakSource& entry) {
        auto held = entry.value.lock();
        return !held || held.get() == source;
    });
}

void MarivoltCardThumbnailHandoff::registerSource(const std::shared_ptr<Source>& source) {
    requireMainThread("registerSource");
    // Removing the source first means that registering it again moves it to the end instead of
    // adding a duplicate.
    removeDeadAnd(source.get());
    sources_.push_back(WeakSource{source});
}

void MarivoltCardThumbnailHandoff::unregisterSource(const std::shared_ptr<Source>& source) {
    requireMainThread("unregisterSource");
    removeDeadAnd(source.get());
}

MarivoltCardThumbnailHandoff::Image MarivoltCardThumbnailHandoff::image(const std::string& thumbnailID,
                                                                        bool isPromoted) {
    requireMainThread("image");
    if (!isPromoted || thumbnailID.empty())
        return nullptr;
    removeDeadAnd(nullptr);
    for (const auto& entry : sources_) {
        auto source = entry.value.lock();
        if (!source || source->thumbnailID != thumbnailID)
            continue;
        // A live source may hold an expired image or none yet; the search then goes on to the next
        // source with the same id.
        if (auto live = source->image.lock())
            return live;
    }
    return nullptr;
}

std::size_t MarivoltCardThumbnailHandoff::entryCount() const {
    requireMainThread("entryCount");
    return sources_.size();
}

} // namespace marivolt
