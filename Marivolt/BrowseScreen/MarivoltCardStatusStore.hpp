#pragma once

#include "MarivoltKit/Downloads/DownloadManager.hpp"
#include "Platform/foundation/Notification.hpp"
#include "Platform/reactive/Cancellable.hpp"
#include "Platform/reactive/Published.hpp"
#include "Platform/store/Context.hpp"

#include <memory>
#include <set>
#include <string>

namespace marivolt {

// The wallpaper ids behind the card menus: those of the local library (every non-empty record
// name and identifier of its Marivolt entities, so either form finds a wallpaper) and those with a
// download in flight (the download manager's operations).
//
// Main executor only. `downloadingIDs` follows the download manager from creation on;
// `downloadedIDs` is fetched at the first refresh (the first menu) and again, from then on, when a
// download ends or a change of the context touches a Marivolt entity.
class MarivoltCardStatusStore : public platform::reactive::ObservableObject,
                                public std::enable_shared_from_this<MarivoltCardStatusStore> {
public:
    using IDs = std::set<std::string>;

    // The store over the services container's data store and the catalog manager's download
    // manager, made on first use (both exist from launch on) and kept for the process.
    static const std::shared_ptr<MarivoltCardStatusStore>& shared();
    // A store over a context (its objects-did-change notifications) and a download manager.
    static std::shared_ptr<MarivoltCardStatusStore>
    make(std::shared_ptr<platform::store::ManagedObjectContext> context,
         std::shared_ptr<DownloadManager> downloadManager);
    MarivoltCardStatusStore(const MarivoltCardStatusStore&) = delete;
    MarivoltCardStatusStore& operator=(const MarivoltCardStatusStore&) = delete;

    IDs downloadedIDs() const { return downloadedIDs_.get(); }
    platform::reactive::AnyPublisher<IDs> downloadedIDsPublisher() const {
        return downloadedIDs_.publisher();
    }
    IDs downloadingIDs() const { return downloadingIDs_.get(); }
    platform::reactive::AnyPublisher<IDs> downloadingIDsPublisher() const {
        return downloadingIDs_.publisher();
    }
    // False until the first refresh of downloadedIDs begins; then true for good.
    bool hasLoadedDownloadedIDs() const { return hasLoadedDownloadedIDs_; }

    // Fetches the library's ids synchronously (unsaved changes included); a failed fetch leaves
    // the set empty.
    void refreshDownloadedIDs();
    // Takes the ids of the operations; refreshes downloadedIDs when one that was there is gone.
    void updateDownloadingIDs(const DownloadManager::Operations& downloads);
    // Whether an objects-did-change notification names a Marivolt entity under any of its keys.
    static bool changeTouchesMarivolts(const platform::foundation::Notification& notification);

private:
    MarivoltCardStatusStore(std::shared_ptr<platform::store::ManagedObjectContext> context,
                            std::shared_ptr<DownloadManager> downloadManager);
    void subscribe();

    platform::reactive::Published<IDs> downloadedIDs_{*this, {}};
    platform::reactive::Published<IDs> downloadingIDs_{*this, {}};
    bool hasLoadedDownloadedIDs_ = false;
    platform::reactive::Cancellables cancellables_;
    std::shared_ptr<platform::store::ManagedObjectContext> context_;
    std::shared_ptr<DownloadManager> downloadManager_;
};

} // namespace marivolt
