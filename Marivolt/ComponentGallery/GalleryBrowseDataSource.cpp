/*
 * Grows a list of grid items page by page from a fetch function, then fills in each item's
 * thumbnail as it arrives. First load, further loads and refresh all end in loadPage(), where the
 * loading flag admits one request at a time and the cursor kept from the last page tells where the
 * next begins. Thumbnail tasks run apart from the paging: they hold the source weakly and look
 * their item up again by id, because the list may have changed while they waited.
 */
#include "Marivolt/ComponentGallery/GalleryBrowseDataSource.hpp"

#include "Marivolt/Catalog/MarivoltThumbnailStore.hpp"

#include "PelwarnFoundation/Logging/AppLogger.hpp"

#include <exception>

namespace marivolt {

namespace core = platform::core;

std::shared_ptr<GalleryBrowseDataSource> GalleryBrowseDataSource::make(std::string name,
                                                                       GalleryBrowseFetch fetch, int pageSize,
                                                                       ThumbnailLoad thumbnail) {
    if (!thumbnail) {
        thumbnail = [](std::string identifier) -> core::Task<std::shared_ptr<platform::graphics::FileImage>> {
            co_return co_await MarivoltThumbnailStore::shared().thumbnail(std::move(identifier));
        };
    }
    // The object must be owned by a shared_ptr, since loadPage() calls shared_from_this(), and
    // std::make_shared could not reach the private constructor.
    return std::shared_ptr<GalleryBrowseDataSource>(
        new GalleryBrowseDataSource(std::move(name), std::move(fetch), pageSize, std::move(thumbnail)));
}

core::Task<void> GalleryBrowseDataSource::loadInitialData() {
    if (!items_.empty())
        return []() -> core::Task<void> { co_return; }();
    return loadPage();
}

core::Task<void> GalleryBrowseDataSource::loadMore() {
    return loadPage();
}

core::Task<void> GalleryBrowseDataSource::refresh() {
    // Clearing the list under a running request would let its page land in the emptied list and
    // move the new cursor, so a refresh during a load does nothing.
    if (loading_)
        return []() -> core::Task<void> { co_return; }();
    items_.clear();
    cursor_.reset();
    // loadPage() returns at once while this is set, so resetting it is what lets paging start
    // again after the last page or a failure.
    finished_ = false;
    lastError_.clear();
    changed();
    return loadPage();
}

core::Task<void> GalleryBrowseDataSource::loadPage() {
    // The source outlives the request: the grid may go while a page is on its way.
    auto self = shared_from_this();
    if (self->loading_ || self->finished_)
        co_return;
    self->loading_ = true;
    ++self->requests_;
    self->changed();
    GalleryBrowsePage page;
    try {
        page = co_await self->fetch_(self->cursor_, self->pageSize_);
    } catch (const core::CancellationError&) {
        // Cancelling is not a failure: the cursor, lastError_ and finished_ stay as they were, so
        // a later load asks for the same page again.
        self->loading_ = false;
        self->changed();
        throw;
    } catch (const std::exception& error) {
        self->lastError_ = error.what();
        pelwarn::AppLogger::info("Gallery grid (" + self->name_ +
                                     "): the browse page failed: " + error.what(),
                                 "GalleryBrowseDataSource", "loadPage()", __LINE__);
        self->finished_ = true;
        self->loading_ = false;
        self->changed();
        co_return;
    }
    self->changed();
    // Marks where the new items begin: with 20 items held and 20 more arriving, loadThumbnails(20)
    // visits indexes 20 to 39 and leaves the earlier ones alone.
    const std::size_t first = self->items_.size();
    for (auto& record : page.records)
        self->items_.push_back({record.identifier, record.title, record.thumbnailIdentifier, CardImage()});
    self->cursor_ = page.next;
    self->finished_ = !page.next;
    self->loading_ = false;
    pelwarn::AppLogger::info("Gallery grid (" + self->name_ + "): page " + std::to_string(self->requests_) +
                                 " brought " + std::to_string(page.records.size()) + " wallpapers, " +
                                 std::to_string(self->items_.size()) + " in all" +
                                 (self->finished_ ? ", the last" : ""),
                             "GalleryBrowseDataSource", "loadPage()", __LINE__);
    self->loadThumbnails(first);
}

void GalleryBrowseDataSource::loadThumbnails(std::size_t first) {
    std::erase_if(thumbnailLoads_, [](const core::TaskHandle<void>& load) { return load.isDone(); });
    std::weak_ptr<GalleryBrowseDataSource> weak = weak_from_this();
    for (std::size_t i = first; i < items_.size(); ++i) {
        auto load = thumbnail_;
        // Copied out because items_ may reallocate or be cleared before the task gets its picture.
        const std::string id = items_[i].id, media = items_[i].thumbnailIdentifier;
        thumbnailLoads_.push_back(core::spawnOnMain([weak, load, id, media]() -> core::Task<void> {
            std::shared_ptr<platform::graphics::FileImage> image;
            try {
                image = co_await load(media);
            } catch (...) {
                co_return; // the card keeps its placeholder
            }
            auto self = weak.lock();
            if (!self || !image)
                co_return;
            for (auto& item : self->items_) {
                if (item.id == id) {
                    self->changed();
                    item.thumbnail = CardImage(image);
                }
            }
        }));
    }
}

} // namespace marivolt
