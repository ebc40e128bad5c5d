#pragma once

#include "Marivolt/Library/Entities.hpp"
#include "Marivolt/Library/Library.hpp"
#include "MarivoltKit/Catalog/CatalogMediaCache.hpp"
#include "MarivoltKit/Catalog/CatalogSnapshotGraph.hpp"
#include "MarivoltKit/Cloud/CloudKitRequestPolicy.hpp"
#include "MarivoltKit/DiscoverFeed/DiscoverCatalogV3.hpp"
#include "MarivoltKit/DiscoverFeed/DiscoverCatalogV3Loader.hpp"
#include "MarivoltKit/Downloads/DownloadManager.hpp"
#include "MarivoltKit/Profile/ProfileManager.hpp"
#include "MarivoltKit/Profile/ProfileSyncOutbox.hpp"
#include "Platform/cloud/Database.hpp"
#include "Platform/core/Clock.hpp"
#include "Platform/core/Task.hpp"
#include "Platform/core/TaskHandle.hpp"
#include "Platform/foundation/URL.hpp"
#include "Platform/reactive/Published.hpp"

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::ui {
class Alert;
}

namespace marivolt {

class CatalogService;

// The main application's keeper of the Discover catalog: the stored copy of the cloud catalog
// (the Catalog graph of the view context) and the Discover v3 feed, both published for the
// screens; the synchronisation that prefers the feed and falls back to the cloud catalog; the
// keyword search of the catalog's search field and the sign-in alert.
//
// Lives on the main executor: every operation is called and resumes there. Made with make(),
// which sets current() and starts the start-up task.
class CatalogManager : public platform::reactive::ObservableObject,
                       public std::enable_shared_from_this<CatalogManager> {
public:
    static constexpr const char* activeCatalogRecordName = "main_discover_v2";
    // The settings of the sign-in alert's help page: the environment, else the standard defaults.
    static constexpr const char* signInHelpURLSetting = "MARIVOLT_SIGN_IN_HELP_URL";
    // The simulated system has no maker's help site: a reserved name until a deployment sets one.
    static constexpr const char* defaultSignInHelpURL = "https://help.marivolt.invalid/sign-in";

    // What the manager talks to. Every member left empty takes the application's own: a catalog
    // service and the public database of the shared cloud manager, the feed loader over the
    // default endpoint with its store in "DiscoverV3" under the store's root, the desktop's URL
    // opener, a download manager over the shared cloud manager whose profile context comes from
    // the profile manager (made at its first use, so a manager given a test database never opens
    // the shared one; give such a manager its download manager too). `alertShown` hears of each
    // sign-in alert once it is on screen.
    struct Services {
        std::shared_ptr<CatalogService> catalogService;
        std::shared_ptr<DownloadManager> downloadManager;
        platform::cloud::Database* database = nullptr;
        std::shared_ptr<DiscoverCatalogV3Loader> discoverV3Loader;
        std::function<bool(const std::string&)> openURL;
        std::function<void(platform::ui::Alert&)> alertShown;
        // Fetches one record of catalog media with a request policy. Empty: the record call on
        // the manager's database (the shared cloud manager's public one unless one is given).
        std::function<platform::core::Task<platform::cloud::RecordPtr>(platform::cloud::RecordID,
                                                                       CloudKitRequestPolicy)>
            fetchMediaRecord;
        // Shows an error alert of a failed download and completes when it is closed. Empty: the
        // alert is shown on screen (alertShown hears of it) and awaited.
        std::function<platform::core::Task<void>(std::shared_ptr<platform::ui::Alert>)> presentAlert;
        // The clock of the deferred profile sync's retry delays. Null: the default clock.
        platform::core::Clock* clock = nullptr;
        // Whether a scene runtime is present. Empty: SceneSupport::availableKinds() is not empty.
        std::function<bool()> hasSceneRuntime;
        // The profile calls of a download's profile sync. Each left empty goes to the profile
        // manager (a download without one syncs nothing).
        std::function<platform::core::Task<void>(std::string, UserProfileIdentity)> addLibraryItem;
        std::function<platform::core::Task<UserProfileIdentity>(UserProfileAccountSession)> resolvedIdentity;
    };

    // "main_discover_v2", "main": the stored catalogs a synchronisation replaces, in the order
    // stored catalogs are returned.
    static const std::vector<std::string>& catalogRecordNames();
    // The manager made last; kept for the life of the process.
    static std::shared_ptr<CatalogManager> current();

    // Creates the media folder "Catalog" under the store's root when nothing is there (a failure
    // is logged), sets current() and starts the start-up task. Returns at once.
    static std::shared_ptr<CatalogManager> make(std::shared_ptr<Library> library,
                                                std::shared_ptr<ProfileManager> profileManager,
                                                std::shared_ptr<ProfileSyncOutbox> profileSyncOutbox,
                                                Services services);
    static std::shared_ptr<CatalogManager> make(std::shared_ptr<Library> library,
                                                std::shared_ptr<ProfileManager> profileManager,
                                                std::shared_ptr<ProfileSyncOutbox> profileSyncOutbox);
    virtual ~CatalogManager() = default;
    CatalogManager(const CatalogManager&) = delete;
    CatalogManager& operator=(const CatalogManager&) = delete;

    // Published state.
    std::shared_ptr<Catalog> catalog() const { return catalog_.get(); }
    platform::reactive::AnyPublisher<std::shared_ptr<Catalog>> catalogPublisher() const {
        return catalog_.publisher();
    }
    std::optional<DiscoverCatalogV3::Catalog> discoverCatalogV3() const { return discoverCatalogV3_.get(); }
    platform::reactive::AnyPublisher<std::optional<DiscoverCatalogV3::Catalog>>
    discoverCatalogV3Publisher() const {
        return discoverCatalogV3_.publisher();
    }
    bool hasCheckedDiscoverV3Cache() const { return hasCheckedDiscoverV3Cache_.get(); }
    platform::reactive::AnyPublisher<bool> hasCheckedDiscoverV3CachePublisher() const {
        return hasCheckedDiscoverV3Cache_.publisher();
    }
    bool isSyncingCatalog() const { return isSyncingCatalog_.get(); }
    platform::reactive::AnyPublisher<bool> isSyncingCatalogPublisher() const {
        return isSyncingCatalog_.publisher();
    }
    std::exception_ptr catalogSyncError() const { return catalogSyncError_.get(); }
    platform::reactive::AnyPublisher<std::exception_ptr> catalogSyncErrorPublisher() const {
        return catalogSyncError_.publisher();
    }

    // Stored fields.
    const std::shared_ptr<Library>& library() const { return library_; }
    const platform::foundation::URL& cacheUrl() const { return cacheUrl_; }
    const std::shared_ptr<CatalogMediaCache>& mediaCache() const { return mediaCache_; }
    const std::shared_ptr<CatalogService>& catalogService() const { return catalogService_; }
    const std::shared_ptr<ProfileManager>& profileManager() const { return profileManager_; }
    const std::shared_ptr<ProfileSyncOutbox>& profileSyncOutbox() const { return profileSyncOutbox_; }
    const std::shared_ptr<DownloadManager>& downloadManager() {
        if (!downloadManager_) {
            downloadManager_ = std::make_shared<DownloadManager>(*profileManager_);
        }
        return downloadManager_;
    }
    const std::shared_ptr<DiscoverCatalogV3Loader>& discoverV3Loader() const { return discoverV3Loader_; }
    // The start-up task (for whoever needs to wait for it, tests above all).
    const platform::core::TaskHandle<void>& startupTask() const { return startupTask_; }

    // One synchronisation unless one runs already (then it logs and returns at once). `force`
    // replaces the stored catalog whatever the dates say, unless the v3 feed is in use. A failure
    // is published in catalogSyncError() and thrown.
    virtual platform::core::Task<void> synchronizeCatalog(bool force);
    // The synchronisation itself, without the guard.
    virtual platform::core::Task<void> performCatalogSynchronization(bool force);
    // Publishes the newest usable v3 feed; false when there is none and the cloud catalog is needed.
    virtual platform::core::Task<bool> resolveDiscoverCatalogV3();
    // The cloud catalog's record graph; CatalogSyncError catalogNotFound without a root record.
    virtual platform::core::Task<CatalogSnapshotGraph> fetchRemoteCatalog();
    // Replaces the stored catalog from the graph on a background context and publishes the new one.
    virtual platform::core::Task<void> updateCoreDataCatalog(CatalogSnapshotGraph graph);
    // The stored catalogs of these record names, "main_discover_v2" first, "main" second, any
    // other after them; empty when there are none or the fetch fails.
    virtual platform::core::Task<std::vector<std::shared_ptr<Catalog>>>
    fetchLocalCatalogs(std::vector<std::string> recordNames);
    // The stored active catalog, or null; nothing is ever created, the flag only decides whether
    // its absence is logged.
    virtual platform::core::Task<std::shared_ptr<Catalog>> fetchLocalCatalog(bool createIfMissing);

    // The keywords of the public search index whose tokens begin with the lower-cased prefix,
    // highest count first, at most min(limit, 400). The query's errors are thrown unchanged.
    platform::core::Task<std::vector<std::string>> searchKeywords(std::string prefix, int limit);
    // Catalog media in the media folder (cacheUrl()), named "<id><suffix>.<extension>" after the
    // media record's name. Identifiers come from records and the feed: one that is not a safe
    // file name (isSafeIdentifier) names no file.
    //
    // The first usable file of "<id>.heic", "<id>.png", "<id>.jpg". An identifier beginning with
    // "/" is an absolute path, taken only when it resolves inside the media folders (the
    // library's "Thumbnails" and "Catalog"), where the screens' own paths point; any other
    // path gives none.
    std::optional<platform::foundation::URL> cachedImageURL(const std::string& identifier) const;
    // The first usable file of "<id>-preview.mov", "<id>-preview-large.mov".
    std::optional<platform::foundation::URL> cachedPreviewURL(const std::string& identifier) const;
    // A local file of the medium: a cached one (for images also ".png" and ".jpg", for others
    // the large preview), else the record's asset `field` fetched once for all callers and
    // written atomically to "<id><suffix>.<extension>". Never fails: none for the empty
    // identifier and "placeholder" (nothing asked), for cancellation (silently), and for every
    // failure, which is logged as the warning "Failed to fetch catalog media <id>: <error>".
    platform::core::Task<std::optional<platform::foundation::URL>>
    fetchCatalogMedia(std::string identifier, std::string suffix, std::string field, std::string extension);

    // ---- Downloads ----
    // Downloads a catalog wallpaper and installs it in the library; returns at once. The work runs
    // in a task on the main executor, which holds the manager; it is followed through the download
    // manager's operation for the id and cancelled with DownloadManager::cancel. Failures are
    // logged and shown in an alert, a cancellation only logged. The handle is for whoever wants
    // to wait (tests); dropping it does not stop the download.
    platform::core::TaskHandle<void> startDownload(std::string marivoltID);
    // Whether scene packages may be downloaded: the system is 26.0.0 or later and a scene runtime
    // is present.
    bool supportsScenes() const;
    // Writes a downloaded wallpaper into the owner's cloud profile; on success takes its pending
    // addition out of the outbox, on failure leaves it there (logged, not retried).
    platform::core::Task<void> syncDownloadedMarivoltToProfile(std::string marivoltID,
                                                               UserProfileIdentity ownerIdentity);
    // Resolves the owner of a download's account session (at once, then after 1, 4 and 15 s), then
    // queues and writes the addition. Stops without writing when the account changed.
    platform::core::Task<void> recoverDownloadedMarivoltProfileSync(std::string marivoltID,
                                                                    UserProfileAccountSession accountSession);

    // Shows the "Sign In to Apple ID" alert; completes when it is closed. "Learn More" opens the
    // help page (signInHelpURL()) with the URL opener.
    platform::core::Task<void> showSignInAlert();
    static std::string signInHelpURL();
    // Sends "discover_v3_fallback" with the stage's name and the reason.
    static void trackDiscoverV3Fallback(DiscoverCatalogV3LoadError::Stage stage, const std::string& reason);

protected:
    CatalogManager(std::shared_ptr<Library> library, std::shared_ptr<ProfileManager> profileManager,
                   std::shared_ptr<ProfileSyncOutbox> profileSyncOutbox, Services services);

private:
    platform::core::Task<void> startUp();
    platform::core::Task<void> runDownload(std::string marivoltID);
    platform::core::Task<void> reportDownloadFailure(std::string marivoltID, std::exception_ptr error);
    void copyDownloadedMedia(const DownloadManager::Result& result) const;
    void startProfileSync(const std::string& marivoltID, const DownloadProfileContext& context);
    platform::cloud::Database& database() const { return *database_; }

    platform::reactive::Published<std::shared_ptr<Catalog>> catalog_{*this, nullptr};
    platform::reactive::Published<std::optional<DiscoverCatalogV3::Catalog>> discoverCatalogV3_{*this,
                                                                                                std::nullopt};
    platform::reactive::Published<bool> hasCheckedDiscoverV3Cache_{*this, false};
    platform::reactive::Published<bool> isSyncingCatalog_{*this, false};
    platform::reactive::Published<std::exception_ptr> catalogSyncError_{*this, nullptr};

    std::shared_ptr<Library> library_;
    platform::foundation::URL cacheUrl_;
    std::shared_ptr<CatalogMediaCache> mediaCache_;
    std::shared_ptr<CatalogService> catalogService_;
    std::shared_ptr<ProfileManager> profileManager_;
    std::shared_ptr<ProfileSyncOutbox> profileSyncOutbox_;
    std::shared_ptr<DownloadManager> downloadManager_;
    std::shared_ptr<DiscoverCatalogV3Loader> discoverV3Loader_;

    platform::cloud::Database* database_ = nullptr;
    std::function<bool(const std::string&)> openURL_;
    std::function<void(platform::ui::Alert&)> alertShown_;
    std::function<platform::core::Task<platform::cloud::RecordPtr>(platform::cloud::RecordID,
                                                                   CloudKitRequestPolicy)>
        fetchMediaRecord_;
    platform::core::TaskHandle<void> startupTask_;
    std::function<platform::core::Task<void>(std::shared_ptr<platform::ui::Alert>)> presentAlert_;
    platform::core::Clock* clock_ = nullptr;
    std::function<bool()> hasSceneRuntime_;
    std::function<platform::core::Task<void>(std::string, UserProfileIdentity)> addLibraryItem_;
    std::function<platform::core::Task<UserProfileIdentity>(UserProfileAccountSession)> resolvedIdentity_;
};

// Opens a URL with the desktop's URL handler ($MARIVOLT_URL_OPENER, else xdg-open), started with
// an argument vector (never a shell) and not waited for. False when it could not be started.
bool openURLWithDesktop(const std::string& url);

} // namespace marivolt
