/*
 * Keeps two published id sets current from two sources: the download manager's operations and the
 * change notifications of the store's context. Both deliver on the main executor. The downloading
 * set is replaced on each delivery, while the library set is fetched again as a whole. Neither
 * source causes a fetch until refreshDownloadedIDs() has run once, so the library isn't read
 * before someone needs it.
 */
#include "Marivolt/BrowseScreen/MarivoltCardStatusStore.hpp"

#include "Marivolt/Catalog/CatalogManager.hpp"
#include "Marivolt/Library/DataStore.hpp"
#include "Marivolt/Library/Library.hpp"
#include "Marivolt/Library/Marivolt.hpp"
#include "Marivolt/Shell/Services/AppServices.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/foundation/NotificationCenter.hpp"
#include "Platform/reactive/TimingOperators.hpp"

#include <algorithm>

namespace marivolt {

namespace {
namespace store = platform::store;
using platform::core::MainExecutor;
} // namespace

const std::shared_ptr<MarivoltCardStatusStore>& MarivoltCardStatusStore::shared() {
    // The static's initializer runs once, so the context and download manager found at the first
    // call stay in use for good. The services' catalog manager is preferred, with the current one
    // as fallback.
    static const std::shared_ptr<MarivoltCardStatusStore> instance = [] {
        const auto& services = AppServices::shared();
        auto catalogManager =
            services->catalogManager() ? services->catalogManager() : CatalogManager::current();
        return make(services->library()->dataStore()->context(), catalogManager->downloadManager());
    }();
    return instance;
}

std::shared_ptr<MarivoltCardStatusStore>
MarivoltCardStatusStore::make(std::shared_ptr<store::ManagedObjectContext> context,
                              std::shared_ptr<DownloadManager> downloadManager) {
    // Uses `new` because the constructor is private and out of reach for std::make_shared.
    std::shared_ptr<MarivoltCardStatusStore> made(
        new MarivoltCardStatusStore(std::move(context), std::move(downloadManager)));
    // Must come after the shared_ptr exists: inside the constructor weak_from_this() would still
    // be empty and the handlers could never lock it.
    made->subscribe();
    return made;
}

MarivoltCardStatusStore::MarivoltCardStatusStore(std::shared_ptr<store::ManagedObjectContext> context,
                                                 std::shared_ptr<DownloadManager> downloadManager)
    : context_(std::move(context)), downloadManager_(std::move(downloadManager)) {}

void MarivoltCardStatusStore::subscribe() {
    // The store owns its subscriptions, so a strong pointer in their closures would form a cycle
    // and keep it alive.
    std::weak_ptr<MarivoltCardStatusStore> weak = weak_from_this();
    cancellables_.push_back(downloadManager_->downloadsPublisher()
                                .receiveOn(MainExecutor::shared())
                                .sink([weak](const DownloadManager::Operations& downloads) {
                                    if (auto self = weak.lock())
                                        self->updateDownloadingIDs(downloads);
                                }));
    auto& center = platform::foundation::NotificationCenter::defaultCenter();
    auto token = center.addObserver(store::kObjectsDidChangeNotification, context_->identifier(),
                                    static_cast<platform::core::Executor&>(MainExecutor::shared()).shared(),
                                    [weak](const platform::foundation::Notification& notification) {
                                        auto self = weak.lock();
                                        if (self && self->hasLoadedDownloadedIDs_ &&
                                            changeTouchesMarivolts(notification))
                                            self->refreshDownloadedIDs();
                                    });
    cancellables_.push_back(platform::reactive::AnyCancellable(
        [token] { platform::foundation::NotificationCenter::defaultCenter().removeObserver(token); }));
}

void MarivoltCardStatusStore::refreshDownloadedIDs() {
    // Set before the fetch, so a failed attempt also counts as loaded and later changes try again.
    hasLoadedDownloadedIDs_ = true;
    IDs ids;
    try {
        for (const auto& marivolt : context_->fetch(Marivolt::fetchRequest()))
            for (const auto& value : {marivolt->recordID(), marivolt->identifier()})
                if (value && !value->empty())
                    ids.insert(*value);
    } catch (const std::exception&) {
        // Drops ids gathered before the exception, so a partial set is never published.
        ids.clear();
    }
    downloadedIDs_ = ids;
}

void MarivoltCardStatusStore::updateDownloadingIDs(const DownloadManager::Operations& downloads) {
    // Read before the new set is written, as the comparison below needs both. From {a, b} to {b,
    // c}, a has ended and the library is fetched again; from {a} to {a, b} nothing has ended.
    const IDs previous = downloadingIDs_.get();
    IDs current;
    for (const auto& [id, operation] : downloads)
        current.insert(id);
    downloadingIDs_ = current;
    bool ended =
        std::any_of(previous.begin(), previous.end(), [&](const auto& id) { return !current.count(id); });
    if (hasLoadedDownloadedIDs_ && ended)
        refreshDownloadedIDs();
}

bool MarivoltCardStatusStore::changeTouchesMarivolts(const platform::foundation::Notification& notification) {
    if (!notification.userInfo)
        return false;
    for (const char* key : {store::kInsertedObjectsKey, store::kDeletedObjectsKey, store::kUpdatedObjectsKey,
                            store::kRefreshedObjectsKey}) {
        auto it = notification.userInfo->find(key);
        if (it == notification.userInfo->end())
            continue;
        // The pointer form of any_cast gives null for a value of another type instead of throwing,
        // so such an entry is skipped.
        const auto* objects = std::any_cast<store::ManagedObjectSet>(&it->second);
        if (!objects)
            continue;
        for (const auto& object : *objects)
            if (std::dynamic_pointer_cast<Marivolt>(object))
                return true;
    }
    return false;
}

} // namespace marivolt
