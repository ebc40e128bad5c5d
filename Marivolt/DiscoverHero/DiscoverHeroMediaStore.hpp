#pragma once

// The media behind one hero carousel: each page's thumbnail and the local file of its preview
// movie, which preview plays, and the order media is fetched in (the current page and its two
// neighbours at once, the other pages paced in the background, movies only for the two nearest
// of those). Owns the hero's single preview playback controller; the media layer shows what it
// publishes.
//
// Main thread only: every call and the body of every task between its waits. Tasks hold the
// store weakly and keep it only while they run; results that come after a cancellation are
// dropped. Images and URLs are only ever emptied by reset().

#include "Marivolt/Catalog/MarivoltThumbnailStore.hpp"
#include "Marivolt/DiscoverHero/DiscoverHeroItem.hpp"
#include "Marivolt/DiscoverHero/DiscoverHeroPreviewPlayback.hpp"
#include "Platform/core/Clock.hpp"
#include "Platform/core/Task.hpp"
#include "Platform/core/TaskHandle.hpp"
#include "Platform/declarative/Declarative.hpp"
#include "Platform/foundation/URL.hpp"
#include "Platform/reactive/Published.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace marivolt {

class DiscoverHeroMediaStore : public platform::reactive::ObservableObject,
                               public std::enable_shared_from_this<DiscoverHeroMediaStore> {
public:
    using Image = MarivoltThumbnailStore::Image;
    using URL = platform::foundation::URL;
    using TaskPriority = platform::declarative::TaskPriority;

    // Where thumbnails and movies come from. A member left empty uses the application's: the
    // shared thumbnail store (its memory cache and its loads) and the current catalog manager
    // (its cached previews and its media fetch; nothing while there is no manager).
    struct MediaSource {
        std::function<Image(const std::string& thumbnailID)> cachedThumbnail;
        std::function<platform::core::Task<Image>(std::string thumbnailID)> loadThumbnail;
        std::function<std::optional<URL>(const std::string& recordName)> cachedPreviewURL;
        std::function<platform::core::Task<std::optional<URL>>(std::string id, std::string suffix,
                                                               std::string field, std::string extension)>
            fetchCatalogMedia;
    };

    // A running load: its task and the priority it was started with (the main executor has no
    // priorities; the value says how urgent the caller thought it was).
    struct Load {
        platform::core::TaskHandle<void> task;
        TaskPriority priority = TaskPriority::utility;
        std::uint64_t token = 0;
    };

    static constexpr auto kDeferredThumbnailSpacing = std::chrono::milliseconds(180);
    static constexpr auto kDeferredPreviewSpacing = std::chrono::milliseconds(450);

    // `clock` paces the background preload (the process's clock when null); `playerConfiguration`
    // is the preview player's.
    static std::shared_ptr<DiscoverHeroMediaStore> make(MediaSource source = {}, platform::core::Clock* clock = nullptr,
                                                        platform::media::Player::Configuration playerConfiguration = {});
    ~DiscoverHeroMediaStore();
    DiscoverHeroMediaStore(const DiscoverHeroMediaStore&) = delete;
    DiscoverHeroMediaStore& operator=(const DiscoverHeroMediaStore&) = delete;

    // Raised when a thumbnail arrives, when a thumbnail load first finishes without one, and on
    // reset: views redraw on it.
    platform::reactive::Published<int> imageRevision{*this, 0};
    // The preview asset ID whose movie the controller shows.
    platform::reactive::Published<std::optional<std::string>> activePreviewAssetID{*this, std::nullopt};

    // ---- Thumbnails ----
    // The store's image, else (not for the empty id) the shared cache's, not copied here.
    Image thumbnail(const std::string& thumbnailID) const;
    void loadThumbnail(const std::string& thumbnailID, TaskPriority priority);

    // ---- Items ----
    bool isPreviewActive(const std::optional<DiscoverHeroPreviewAsset>& asset) const;
    // The item the user is on (desiredItemID), else the selected one, else the first.
    std::optional<DiscoverHeroItem> displayedItem(const std::vector<DiscoverHeroItem>& items,
                                                  const std::optional<std::string>& selectedID) const;
    void select(const DiscoverHeroItem& item, const std::vector<DiscoverHeroItem>& items);
    // The neighbourhood of the index (the page and the ones before and after it), unless it is
    // the one preloaded last.
    void preloadMedia(const std::vector<DiscoverHeroItem>& items, long index);
    void syncItems(const std::vector<DiscoverHeroItem>& items, const std::optional<std::string>& selectedID);
    void beginPlayback(const std::vector<DiscoverHeroItem>& items, const std::optional<std::string>& selectedID);
    void pausePlayback();
    void reset();

    // The steps the operations above share; the wallpaper detail screen calls the first two.
    void prepareMedia(const std::vector<DiscoverHeroItem>& items, const std::optional<std::string>& itemID);
    void activatePreview(const std::optional<DiscoverHeroPreviewAsset>& asset);
    void scheduleDeferredPreload(const std::vector<DiscoverHeroItem>& items, long index,
                                 const std::set<std::string>& excluding);
    void loadPreview(const std::optional<DiscoverHeroPreviewAsset>& asset, TaskPriority priority,
                     bool allowsRemoteFetch);
    void presentPreviewIfReady(const DiscoverHeroPreviewAsset& asset);

    // The positions of the neighbourhood of `index` in a list of `count` (clamped; empty for 0).
    static std::vector<std::size_t> neighbourhood(std::size_t count, long index);

    // ---- State, read by views and tests ----
    const std::shared_ptr<DiscoverHeroPreviewPlaybackController>& previewPlaybackController() const {
        return previewPlaybackController_;
    }
    const std::map<std::string, Image>& thumbnails() const { return thumbnails_; }
    const std::set<std::string>& completedThumbnailIDs() const { return completedThumbnailIDs_; }
    const std::map<std::string, URL>& previewURLs() const { return previewURLs_; }
    const std::map<std::string, Load>& thumbnailTasks() const { return thumbnailTasks_; }
    const std::map<std::string, Load>& previewTasks() const { return previewTasks_; }
    bool hasDeferredPreload() const { return deferredPreloadTask_.isValid() && !deferredPreloadTask_.isDone(); }
    const std::optional<std::string>& pendingPreviewAssetID() const { return pendingPreviewAssetID_; }
    const std::optional<std::string>& desiredItemID() const { return desiredItemID_; }
    // Written by the detail screen when it restores a page.
    void setDesiredItemID(std::optional<std::string> id) { desiredItemID_ = std::move(id); }
    bool isPlaybackVisible() const { return isPlaybackVisible_; }
    const std::vector<std::string>& lastVisibleMediaIDs() const { return lastVisibleMediaIDs_; }

private:
    DiscoverHeroMediaStore(MediaSource source, platform::core::Clock* clock,
                           platform::media::Player::Configuration playerConfiguration);
    void cancelDeferredPreload();

    MediaSource source_;
    platform::core::Clock* clock_;
    std::map<std::string, Image> thumbnails_;
    std::set<std::string> completedThumbnailIDs_;
    std::map<std::string, URL> previewURLs_;
    std::shared_ptr<DiscoverHeroPreviewPlaybackController> previewPlaybackController_;
    std::map<std::string, Load> thumbnailTasks_;
    std::map<std::string, Load> previewTasks_;
    platform::core::TaskHandle<void> deferredPreloadTask_;
    std::optional<std::string> pendingPreviewAssetID_;
    std::optional<std::string> desiredItemID_;
    bool isPlaybackVisible_ = false;
    std::vector<std::string> lastVisibleMediaIDs_;
    std::uint64_t nextToken_ = 1;
};

} // namespace marivolt
