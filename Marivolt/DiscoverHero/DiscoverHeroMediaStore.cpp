/*
 * Turns page changes of a hero into media loads and preview playback. Selecting an item or
 * starting playback runs prepareMedia, which loads the pages around the current one and replaces
 * the paced background pass, and then activatePreview, which marks one asset as pending. Loads are
 * main-thread tasks that write into the store's maps and then erase their own bookkeeping entry. A
 * preview is shown once it is pending, playback is visible and its URL is known. These can come
 * true in different orders, so presentPreviewIfReady is tried both on activation and when a fetch
 * ends.
 */
#include "Marivolt/DiscoverHero/DiscoverHeroMediaStore.hpp"

#include "Marivolt/Catalog/CatalogManager.hpp"
#include "Platform/core/Cancellation.hpp"
#include "Platform/core/TaskCore.hpp"

#include <algorithm>

namespace marivolt {

namespace core = platform::core;
namespace declarative = platform::declarative;

namespace {

// Fills each empty member, so the rest of the store calls the four functions without testing them.
// The defaults look up the shared store or the current manager on each call, so a manager that
// appears or changes later is picked up.
DiscoverHeroMediaStore::MediaSource withDefaults(DiscoverHeroMediaStore::MediaSource source) {
    using Image = DiscoverHeroMediaStore::Image;
    using URL = DiscoverHeroMediaStore::URL;
    if (!source.cachedThumbnail)
        source.cachedThumbnail = [](const std::string& id) -> Image {
            return MarivoltThumbnailStore::shared().cache().object(id).value_or(nullptr);
        };
    if (!source.loadThumbnail)
        source.loadThumbnail = [](std::string id) { return MarivoltThumbnailStore::shared().thumbnail(std::move(id)); };
    if (!source.cachedPreviewURL)
        source.cachedPreviewURL = [](const std::string& name) -> std::optional<URL> {
            auto manager = CatalogManager::current();
            return manager ? manager->cachedPreviewURL(name) : std::nullopt;
        };
    if (!source.fetchCatalogMedia)
        source.fetchCatalogMedia = [](std::string id, std::string suffix, std::string field,
                                      std::string extension) -> core::Task<std::optional<URL>> {
            auto manager = CatalogManager::current();
            if (!manager)
                co_return std::nullopt;
            // The strings are taken by value and the lambda captures nothing, so all that the
            // coroutine uses lives in its own frame across the wait.
            co_return co_await manager->fetchCatalogMedia(std::move(id), std::move(suffix), std::move(field),
                                                          std::move(extension));
        };
    return source;
}

} // namespace

// The constructor is private and the store must be owned by a shared_ptr: without one
// weak_from_this() gives an empty pointer, and every task would return before doing any work.
std::shared_ptr<DiscoverHeroMediaStore> DiscoverHeroMediaStore::make(MediaSource source, core::Clock* clock,
                                                                     platform::media::Player::Configuration playerConfiguration) {
    return std::shared_ptr<DiscoverHeroMediaStore>(
        new DiscoverHeroMediaStore(std::move(source), clock, std::move(playerConfiguration)));
}

// The clock is kept as a raw pointer and not owned, so a clock passed in must outlive the store
// and its background pass.
DiscoverHeroMediaStore::DiscoverHeroMediaStore(MediaSource source, core::Clock* clock,
                                               platform::media::Player::Configuration playerConfiguration)
    : source_(withDefaults(std::move(source))), clock_(clock ? clock : &core::defaultClock()),
      previewPlaybackController_(DiscoverHeroPreviewPlaybackController::make(std::move(playerConfiguration))) {}

DiscoverHeroMediaStore::~DiscoverHeroMediaStore() {
    // The tasks would end at their next step anyway (they hold the store weakly); cancelling
    // spares the work in between.
    cancelDeferredPreload();
    for (auto& [id, load] : thumbnailTasks_)
        load.task.cancel();
    for (auto& [id, load] : previewTasks_)
        load.task.cancel();
}

// ---- Thumbnails ----

DiscoverHeroMediaStore::Image DiscoverHeroMediaStore::thumbnail(const std::string& thumbnailID) const {
    if (auto found = thumbnails_.find(thumbnailID); found != thumbnails_.end())
        return found->second;
    if (thumbnailID.empty())
        return nullptr;
    return source_.cachedThumbnail(thumbnailID);
}

// Tries the cheapest answer first: an image already held, then the source's cache, then a load
// already running, and a new task last. A second request for a running load is dropped together
// with its priority; the entry keeps the first one's.
void DiscoverHeroMediaStore::loadThumbnail(const std::string& thumbnailID, TaskPriority priority) {
    if (thumbnailID.empty() || thumbnails_.contains(thumbnailID))
        return;
    if (auto cached = source_.cachedThumbnail(thumbnailID)) {
        thumbnails_[thumbnailID] = std::move(cached);
        imageRevision = *imageRevision + 1;
        return;
    }
    if (thumbnailTasks_.contains(thumbnailID))
        return;
    // Tells apart two loads of the same id. If load 1 is cancelled by reset() and load 2 starts
    // for the same id, load 1 still reaches its cleanup, finds token 2 in the entry and leaves it
    // alone.
    const std::uint64_t token = nextToken_++;
    std::weak_ptr<DiscoverHeroMediaStore> weak = weak_from_this();
    auto task = core::spawnOnMain([weak, thumbnailID, token]() -> core::Task<void> {
        // From here the task's frame owns the store, which therefore stays alive across the wait
        // until the load has ended.
        auto store = weak.lock();
        if (!store)
            co_return;
        Image image = co_await store->source_.loadThumbnail(thumbnailID);
        if (!(co_await core::taskIsCancelled())) {
            // Recorded with or without an image, so views can tell a finished load from one still
            // under way. An id that fails three times raises the revision once, at the first
            // failure; it stays out of thumbnails_, so a later request may try again.
            const bool firstCompletion = store->completedThumbnailIDs_.insert(thumbnailID).second;
            if (image) {
                store->thumbnails_[thumbnailID] = std::move(image);
                store->imageRevision = *store->imageRevision + 1;
            } else if (firstCompletion) {
                store->imageRevision = *store->imageRevision + 1;
            }
        }
        // Only this load's own entry: after a reset a newer load of the id may be recorded.
        if (auto found = store->thumbnailTasks_.find(thumbnailID);
            found != store->thumbnailTasks_.end() && found->second.token == token)
            store->thumbnailTasks_.erase(found);
    });
    thumbnailTasks_[thumbnailID] = Load{std::move(task), priority, token};
}

// ---- Items ----

bool DiscoverHeroMediaStore::isPreviewActive(const std::optional<DiscoverHeroPreviewAsset>& asset) const {
    return asset && *activePreviewAssetID == asset->assetID();
}

// An id that is no longer in the list is passed over, so removing the desired item falls back to
// the selected one and then to the first. The result is empty for an empty list and for no other.
std::optional<DiscoverHeroItem> DiscoverHeroMediaStore::displayedItem(const std::vector<DiscoverHeroItem>& items,
                                                                      const std::optional<std::string>& selectedID) const {
    auto withID = [&](const std::string& id) -> const DiscoverHeroItem* {
        for (const auto& item : items)
            if (item.id == id)
                return &item;
        return nullptr;
    };
    if (desiredItemID_)
        if (const auto* item = withID(*desiredItemID_))
            return *item;
    if (selectedID)
        if (const auto* item = withID(*selectedID))
            return *item;
    if (items.empty())
        return std::nullopt;
    return items.front();
}

// Positions come in ascending order, without wrapping round. With 5 items, index 2 gives 1, 2, 3;
// index 0 gives 0, 1; index 9 is clamped to 4 and gives 3, 4.
std::vector<std::size_t> DiscoverHeroMediaStore::neighbourhood(std::size_t count, long index) {
    if (count == 0)
        return {};
    const auto i = static_cast<std::size_t>(std::clamp<long>(index, 0, static_cast<long>(count) - 1));
    std::vector<std::size_t> positions;
    if (i >= 1)
        positions.push_back(i - 1);
    positions.push_back(i);
    if (i + 1 < count)
        positions.push_back(i + 1);
    return positions;
}

// Also works while playback is not visible: the item becomes the desired one and its preview
// pending, and beginPlayback() shows it later.
void DiscoverHeroMediaStore::select(const DiscoverHeroItem& item, const std::vector<DiscoverHeroItem>& items) {
    prepareMedia(items, item.id);
    desiredItemID_ = item.id;
    activatePreview(item.previewAsset);
}

void DiscoverHeroMediaStore::preloadMedia(const std::vector<DiscoverHeroItem>& items, long index) {
    const auto positions = neighbourhood(items.size(), index);
    std::vector<std::string> signatures;
    signatures.reserve(positions.size());
    for (auto position : positions)
        signatures.push_back(items[position].mediaSignature());
    // Makes repeated calls during a scroll cheap. An unchanged neighbourhood requests nothing,
    // even if an earlier load brought no result. With two items, index 0 and index 1 both give the
    // pair 0, 1, so moving between them stops here.
    if (signatures == lastVisibleMediaIDs_)
        return;
    lastVisibleMediaIDs_ = std::move(signatures);
    const auto current = static_cast<std::size_t>(std::clamp<long>(index, 0, static_cast<long>(items.size()) - 1));
    for (auto position : positions) {
        const auto priority = position == current ? TaskPriority::userInitiated : TaskPriority::utility;
        const DiscoverHeroItem& item = items[position];
        loadThumbnail(item.thumbnailId, priority);
        loadPreview(item.previewAsset, priority, true);
    }
}

// A missing or unknown id counts as the first page, and of duplicate ids the first match wins. The
// background pass is rebuilt on every call, even when preloadMedia finds its neighbourhood
// unchanged.
void DiscoverHeroMediaStore::prepareMedia(const std::vector<DiscoverHeroItem>& items,
                                          const std::optional<std::string>& itemID) {
    if (items.empty()) {
        cancelDeferredPreload();
        return;
    }
    long index = 0;
    if (itemID)
        for (std::size_t i = 0; i < items.size(); ++i)
            if (items[i].id == *itemID) {
                index = static_cast<long>(i);
                break;
            }
    preloadMedia(items, index);
    std::set<std::string> excluded;
    for (auto position : neighbourhood(items.size(), index))
        excluded.insert(items[position].id);
    scheduleDeferredPreload(items, index, excluded);
}

// Assigning an empty handle makes hasDeferredPreload() false at once, without waiting for the
// cancelled task to end.
void DiscoverHeroMediaStore::cancelDeferredPreload() {
    if (deferredPreloadTask_.isValid())
        deferredPreloadTask_.cancel();
    deferredPreloadTask_ = {};
}

// With 6 items and index 2, pages 1, 2 and 3 are excluded. Pages 0, 4 and 5 remain at distances 2,
// 2 and 3, so they load in that order and the movies of 0 and 4 are fetched. The old pass is
// cancelled first, even when nothing remains to load.
void DiscoverHeroMediaStore::scheduleDeferredPreload(const std::vector<DiscoverHeroItem>& items, long index,
                                                     const std::set<std::string>& excluding) {
    cancelDeferredPreload();
    std::vector<std::pair<long, DiscoverHeroItem>> remaining;
    for (std::size_t i = 0; i < items.size(); ++i)
        if (!excluding.contains(items[i].id))
            remaining.emplace_back(static_cast<long>(i), items[i]);
    // Nearest first; of two as near, the earlier page.
    std::stable_sort(remaining.begin(), remaining.end(), [index](const auto& a, const auto& b) {
        const long da = std::labs(a.first - index);
        const long db = std::labs(b.first - index);
        return da != db ? da < db : a.first < b.first;
    });
    if (remaining.empty())
        return;
    std::vector<DiscoverHeroItem> sorted;
    sorted.reserve(remaining.size());
    for (auto& entry : remaining)
        sorted.push_back(std::move(entry.second));
    std::vector<DiscoverHeroItem> near(sorted.begin(), sorted.begin() + std::min<std::size_t>(2, sorted.size()));

    std::weak_ptr<DiscoverHeroMediaStore> weak = weak_from_this();
    core::Clock* clock = clock_;
    deferredPreloadTask_ = core::spawnOnMain([weak, clock, sorted = std::move(sorted),
                                              near = std::move(near)]() -> core::Task<void> {
        auto store = weak.lock();
        if (!store)
            co_return;
        // A wait cut short by cancellation still requests its item; the check before the next
        // wait ends the pass.
        for (const auto& item : sorted) {
            if (co_await core::taskIsCancelled())
                co_return;
            try {
                co_await core::sleepFor(kDeferredThumbnailSpacing, *clock);
            } catch (const core::CancellationError&) {
            }
            store->loadThumbnail(item.thumbnailId, TaskPriority::utility);
            store->loadPreview(item.previewAsset, TaskPriority::utility, false);
        }
        for (const auto& item : near) {
            if (co_await core::taskIsCancelled())
                co_return;
            try {
                co_await core::sleepFor(kDeferredPreviewSpacing, *clock);
            } catch (const core::CancellationError&) {
            }
            store->loadPreview(item.previewAsset, TaskPriority::utility, true);
        }
    });
}

// ---- Previews ----

void DiscoverHeroMediaStore::loadPreview(const std::optional<DiscoverHeroPreviewAsset>& asset, TaskPriority priority,
                                         bool allowsRemoteFetch) {
    if (!asset)
        return;
    const std::string assetID = asset->assetID();
    if (previewURLs_.contains(assetID))
        return;
    if (auto cached = source_.cachedPreviewURL(asset->recordName)) {
        previewURLs_.insert_or_assign(assetID, *cached);
        return;
    }
    // A fetch already running is not doubled. If it began as a neighbour's preload and its asset
    // has become pending since, its end presents the preview all the same.
    if (!allowsRemoteFetch || previewTasks_.contains(assetID))
        return;
    const std::uint64_t token = nextToken_++;
    std::weak_ptr<DiscoverHeroMediaStore> weak = weak_from_this();
    auto task = core::spawnOnMain([weak, asset = *asset, assetID, token]() -> core::Task<void> {
        auto store = weak.lock();
        if (!store)
            co_return;
        // The same movie field and file name for large and standard previews.
        auto url = co_await store->source_.fetchCatalogMedia(asset.recordName, "-preview", "resource", "mov");
        // Without a URL nothing is stored, so a later request fetches again.
        if (url && !(co_await core::taskIsCancelled())) {
            store->previewURLs_.insert_or_assign(assetID, *url);
            // The user may have moved on during the wait; the movie is then kept for later but not
            // shown.
            if (store->pendingPreviewAssetID_ == assetID)
                store->presentPreviewIfReady(asset);
        }
        if (auto found = store->previewTasks_.find(assetID);
            found != store->previewTasks_.end() && found->second.token == token)
            store->previewTasks_.erase(found);
    });
    previewTasks_[assetID] = Load{std::move(task), priority, token};
}

void DiscoverHeroMediaStore::activatePreview(const std::optional<DiscoverHeroPreviewAsset>& asset) {
    pendingPreviewAssetID_ = asset ? std::optional<std::string>(asset->assetID()) : std::nullopt;
    if (!asset) {
        activePreviewAssetID = std::nullopt;
        pendingPreviewAssetID_.reset();
        previewPlaybackController_->stop();
        return;
    }
    // The movie is already the one shown, as after a pause, so it resumes where the controller
    // holds it instead of being shown anew.
    if (*activePreviewAssetID == pendingPreviewAssetID_) {
        if (isPlaybackVisible_)
            previewPlaybackController_->resume();
        return;
    }
    // The load may find a cached file at once, which is why presenting is tried right after it.
    // Otherwise the fetch presents the movie when it ends, and until then the previous preview
    // stays the active one.
    loadPreview(asset, TaskPriority::userInitiated, true);
    presentPreviewIfReady(*asset);
}

void DiscoverHeroMediaStore::presentPreviewIfReady(const DiscoverHeroPreviewAsset& asset) {
    const std::string assetID = asset.assetID();
    if (pendingPreviewAssetID_ != assetID || !isPlaybackVisible_)
        return;
    auto found = previewURLs_.find(assetID);
    if (found == previewURLs_.end())
        return;
    // The controller gets the movie before the id is published, so views that react to the id find
    // it already set up.
    previewPlaybackController_->show(assetID, found->second);
    declarative::withAnimation(declarative::Animation::easeInOut(0.2),
                               [&] { activePreviewAssetID = std::optional<std::string>(assetID); });
}

// ---- Visibility and lists ----

void DiscoverHeroMediaStore::syncItems(const std::vector<DiscoverHeroItem>& items,
                                       const std::optional<std::string>& selectedID) {
    const auto displayed = displayedItem(items, selectedID);
    prepareMedia(items, displayed ? std::optional<std::string>(displayed->id) : std::nullopt);
    // While playback is not visible, a new list only prepares media; the desired item and the
    // preview stay as they are until beginPlayback(). While it is visible, the displayed item
    // becomes the desired one and so outranks selectedID in later calls.
    if (isPlaybackVisible_) {
        desiredItemID_ = displayed ? std::optional<std::string>(displayed->id) : std::nullopt;
        activatePreview(displayed ? displayed->previewAsset : std::nullopt);
    }
}

void DiscoverHeroMediaStore::beginPlayback(const std::vector<DiscoverHeroItem>& items,
                                           const std::optional<std::string>& selectedID) {
    // Must be set before activatePreview(), which neither resumes nor presents a movie while this
    // is false.
    isPlaybackVisible_ = true;
    if (items.empty()) {
        isPlaybackVisible_ = false;
        activePreviewAssetID = std::nullopt;
        pendingPreviewAssetID_.reset();
        previewPlaybackController_->stop();
        return;
    }
    const auto displayed = displayedItem(items, selectedID);
    // The list is not empty here, so displayedItem() has at least the first item to return and can
    // be dereferenced.
    prepareMedia(items, displayed->id);
    desiredItemID_ = displayed->id;
    activatePreview(displayed->previewAsset);
}

// The active and pending ids are kept, so beginPlayback() can resume the same movie. Running
// fetches go on and store their URLs, but present nothing until playback is visible again.
void DiscoverHeroMediaStore::pausePlayback() {
    isPlaybackVisible_ = false;
    previewPlaybackController_->pause();
}

void DiscoverHeroMediaStore::reset() {
    isPlaybackVisible_ = false;
    activePreviewAssetID = std::nullopt;
    pendingPreviewAssetID_.reset();
    desiredItemID_.reset();
    // Without this, the next preload of the same pages would count as already done and leave the
    // emptied maps unfilled.
    lastVisibleMediaIDs_.clear();
    cancelDeferredPreload();
    for (auto& [id, load] : thumbnailTasks_)
        load.task.cancel();
    // Cancelled tasks may still run their cleanup after this. nextToken_ is not set back, so their
    // tokens cannot match an entry recorded later.
    thumbnailTasks_.clear();
    for (auto& [id, load] : previewTasks_)
        load.task.cancel();
    previewTasks_.clear();
    thumbnails_.clear();
    completedThumbnailIDs_.clear();
    previewURLs_.clear();
    previewPlaybackController_->stop();
    // Comes last, so views that redraw on it read the emptied maps.
    imageRevision = *imageRevision + 1;
}

} // namespace marivolt
