/*
 * Builds the catalog manager, makes it the current one and runs its start-up on the main executor.
 * Start-up publishes the kept v3 feed first, then the stored active catalog, and then asks for one
 * synchronisation; what was found decides whether that is forced and what is logged. A failed
 * synchronisation ends in the log and leaves the start-up task without an error. Stored catalogs
 * are read through the library's context and sorted by the fixed order of record names.
 */
#include "Marivolt/Catalog/CatalogManager.hpp"

#include "Marivolt/Catalog/CatalogLog.hpp"
#include "Marivolt/Catalog/CatalogServiceAccess.hpp"
#include "MarivoltKit/Cloud/CloudKitError.hpp"
#include "MarivoltKit/Cloud/CloudKitManager.hpp"
#include "MarivoltKit/DefaultCatalog/DefaultCatalog.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/core/TaskHandle.hpp"

#include <algorithm>
#include <filesystem>
#include <limits>
#include <mutex>
#include <system_error>

namespace marivolt {

namespace core = platform::core;
using namespace catalog_log;

namespace {

// Guards the slot below: make() replaces its pointer while current() may be copying it on another
// thread. Both take this lock before calling currentSlot().
std::mutex currentMutex;
std::shared_ptr<CatalogManager>& currentSlot() {
    static std::shared_ptr<CatalogManager> slot;
    return slot;
}

std::string describe(std::exception_ptr error) {
    return CloudKitError::describe(std::move(error));
}

std::filesystem::path storeRoot(const Library& library) {
    return library.dataStore()->rootUrl().filePath().value_or(std::filesystem::path());
}

} // namespace

// The position in this list is the rank fetchLocalCatalogs sorts by, so reordering the names
// changes which catalog comes first.
const std::vector<std::string>& CatalogManager::catalogRecordNames() {
    static const std::vector<std::string> names{"main_discover_v2", "main"};
    return names;
}

std::shared_ptr<CatalogManager> CatalogManager::current() {
    std::lock_guard lock(currentMutex);
    return currentSlot();
}

// Members are initialised in the order the class declares them, and library_ comes before
// cacheUrl_. The folder's URL is therefore read through library_, as the parameter has already
// been moved from by then.
CatalogManager::CatalogManager(std::shared_ptr<Library> library,
                               std::shared_ptr<ProfileManager> profileManager,
                               std::shared_ptr<ProfileSyncOutbox> profileSyncOutbox, Services services)
    : library_(std::move(library)),
      cacheUrl_(library_->dataStore()->rootUrl().appendingPathComponent("Catalog", true)),
      mediaCache_(CatalogMediaCache::make()), profileManager_(std::move(profileManager)),
      profileSyncOutbox_(std::move(profileSyncOutbox)), downloadManager_(std::move(services.downloadManager)),
      openURL_(std::move(services.openURL)), alertShown_(std::move(services.alertShown)),
      fetchMediaRecord_(std::move(services.fetchMediaRecord)),
      presentAlert_(std::move(services.presentAlert)), clock_(services.clock),
      hasSceneRuntime_(std::move(services.hasSceneRuntime)),
      addLibraryItem_(std::move(services.addLibraryItem)),
      resolvedIdentity_(std::move(services.resolvedIdentity)) {
    // Must be set before the catalog service, which is built on *database_. The shared cloud
    // manager is not touched here when a database is given. The pointer does not own the database,
    // so a given one has to outlive the manager.
    database_ = services.database ? services.database : &CloudKitManager::shared().database();
    catalogService_ =
        services.catalogService ? std::move(services.catalogService) : makeCatalogService(*database_);
    discoverV3Loader_ = services.discoverV3Loader
                            ? std::move(services.discoverV3Loader)
                            : DefaultCatalog::feedLoader(storeRoot(*library_) / "DiscoverV3");
    if (!openURL_)
        openURL_ = openURLWithDesktop;

    // Only when nothing at all is there: a file of that name is left alone.
    const auto folder = cacheUrl_.filePath().value_or(std::filesystem::path());
    std::error_code status;
    // symlink_status looks at the entry itself and does not follow it, so a link whose target is
    // missing also counts as present and is left alone.
    if (!std::filesystem::exists(std::filesystem::symlink_status(folder, status))) {
        std::error_code failure;
        std::filesystem::create_directories(folder, failure);
        if (failure) {
            // Built only for its text, which joins the folder's path with the system's reason; it
            // is not thrown, so construction goes on without the folder.
            const std::system_error error(failure, "could not create " + folder.string());
            MARIVOLT_CATALOG_LOG(error, kInit,
                                 "Failed to create catalog cache directory: " + std::string(error.what()));
        }
    }
}

std::shared_ptr<CatalogManager> CatalogManager::make(std::shared_ptr<Library> library,
                                                     std::shared_ptr<ProfileManager> profileManager,
                                                     std::shared_ptr<ProfileSyncOutbox> profileSyncOutbox,
                                                     Services services) {
    // The constructor is protected, which std::make_shared cannot reach, hence the plain new.
    std::shared_ptr<CatalogManager> manager(new CatalogManager(
        std::move(library), std::move(profileManager), std::move(profileSyncOutbox), std::move(services)));
    {
        // The inner scope releases the lock before the start-up task is spawned. The mutex is not
        // recursive, so a call to current() made from that work must not meet a lock still held
        // here.
        std::lock_guard lock(currentMutex);
        currentSlot() = manager;
    }
    // The capture shares ownership of the manager with the task. A coroutine lambda reads its
    // captures from the closure object, not from its own frame, so the closure is handed over to
    // the spawn instead of staying a local of make().
    auto startUp = [manager]() -> core::Task<void> { co_await manager->startUp(); };
    manager->startupTask_ = core::spawnOnMain(std::move(startUp));
    return manager;
}

std::shared_ptr<CatalogManager> CatalogManager::make(std::shared_ptr<Library> library,
                                                     std::shared_ptr<ProfileManager> profileManager,
                                                     std::shared_ptr<ProfileSyncOutbox> profileSyncOutbox) {
    return make(std::move(library), std::move(profileManager), std::move(profileSyncOutbox), Services{});
}

core::Task<void> CatalogManager::startUp() {
    // The one hop to the loader: it reads its store on first use.
    auto kept = co_await discoverV3Loader_->cachedCatalog();
    // The loader may finish on another executor; the published values below belong to the main
    // one.
    co_await core::resumeOnMain();
    discoverCatalogV3_.set(std::move(kept));
    // Set after the feed, so whoever sees true can already read the outcome. It also turns true
    // when no feed was kept, which tells "none found" from "not looked yet".
    hasCheckedDiscoverV3Cache_.set(true);

    catalog_.set(co_await fetchLocalCatalog(false));

    // Holds what synchronizeCatalog throws, so that it is logged instead of ending the task with
    // an error. Null after the try block means success.
    std::exception_ptr failure;
    // With a kept feed the state of the stored catalog does not matter: even a missing or empty
    // one leads to an unforced synchronisation.
    if (discoverCatalogV3_.shared()->has_value()) {
        try {
            co_await synchronizeCatalog(false);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure)
            MARIVOLT_CATALOG_LOG(error, kInit,
                                 "Failed to synchronize catalog during initialization: " + describe(failure));
        co_return;
    }
    const auto local = catalog_.get();
    // Neither feed nor stored catalog was found, so a failure here gets a second entry, a warning
    // about the limited functionality.
    if (!local) {
        MARIVOLT_CATALOG_LOG(
            info, kInit, "No local catalog found on init. Will attempt sync if needed by UI or other logic.");
        try {
            co_await synchronizeCatalog(false);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            MARIVOLT_CATALOG_LOG(error, kInit,
                                 "Failed to synchronize catalog during initialization: " + describe(failure));
            MARIVOLT_CATALOG_LOG(
                warning, kInit,
                "No catalog available after failed sync. App will have limited functionality.");
        }
        co_return;
    }
    const auto pageCount = local->pages().size();
    // A catalog without pages is still a stored record with its dates, by which an unforced
    // synchronisation could take it for current. Forcing replaces it whatever they say.
    if (pageCount == 0) {
        MARIVOLT_CATALOG_LOG(
            warning, kInit,
            "Local catalog exists but has no pages. This indicates an incomplete sync. Will force resync.");
        try {
            co_await synchronizeCatalog(true);
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure)
            MARIVOLT_CATALOG_LOG(error, kInit,
                                 "Failed to force sync empty catalog during initialization: " +
                                     describe(failure));
        co_return;
    }
    MARIVOLT_CATALOG_LOG(info, kInit,
                         "Local catalog loaded on init with " + std::to_string(pageCount) + " pages.");
    try {
        co_await synchronizeCatalog(false);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        MARIVOLT_CATALOG_LOG(error, kInit,
                             "Failed to synchronize catalog during initialization: " + describe(failure));
}

core::Task<std::vector<std::shared_ptr<Catalog>>>
CatalogManager::fetchLocalCatalogs(std::vector<std::string> recordNames) {
    co_await core::resumeOnMain();
    std::vector<std::shared_ptr<Catalog>> found;
    // Callers get the same empty list for a failed fetch as for no match; only the log entry tells
    // the two apart.
    try {
        auto& context = *library_->dataStore()->context();
        found = context.fetch(Catalog::fetchRequest().where("recordID IN %@", {recordNames}));
    } catch (const std::exception& error) {
        MARIVOLT_CATALOG_LOG(error, kFetchLocals,
                             "Error fetching local catalog: " + std::string(error.what()));
        co_return std::vector<std::shared_ptr<Catalog>>{};
    }
    const auto& order = catalogRecordNames();
    // Ranks a catalog by its record name: "main_discover_v2" gives 0, "main" gives 1. A missing or
    // unlisted name gives the largest size_t and so sorts last.
    auto priority = [&order](const std::shared_ptr<Catalog>& catalog) {
        const auto id = catalog->recordID();
        const auto at = id ? std::find(order.begin(), order.end(), *id) : order.end();
        return at == order.end() ? std::numeric_limits<std::size_t>::max()
                                 : static_cast<std::size_t>(at - order.begin());
    };
    // Stable, so catalogs of equal rank, such as two with the same record name, keep the order of
    // the fetch. fetchLocalCatalog relies on the order when it takes the front one.
    std::stable_sort(found.begin(), found.end(),
                     [&priority](const auto& a, const auto& b) { return priority(a) < priority(b); });
    co_return found;
}

core::Task<std::shared_ptr<Catalog>> CatalogManager::fetchLocalCatalog(bool createIfMissing) {
    // Asks for the active name alone, so a stored "main" catalog is not used as a substitute.
    std::vector<std::string> names{activeCatalogRecordName};
    auto found = co_await fetchLocalCatalogs(std::move(names));
    if (!found.empty())
        co_return found.front();
    if (createIfMissing)
        MARIVOLT_CATALOG_LOG(info, kFetchLocal,
                             std::string("No local catalog found for active ID ") + activeCatalogRecordName);
    co_return nullptr;
}

} // namespace marivolt
