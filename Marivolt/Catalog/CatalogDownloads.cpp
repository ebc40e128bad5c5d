// Downloads of catalog wallpapers into the library, and the download's profile sync.

#include "Marivolt/Catalog/CatalogLog.hpp"
#include "Marivolt/Catalog/CatalogManager.hpp"
#include "Marivolt/SceneSupport/SceneSupport.hpp"
#include "Marivolt/Shell/AppAnalytics.hpp"
#include "MarivoltKit/Cloud/CloudKitError.hpp"
#include "MarivoltKit/Profile/UserProfileStoreError.hpp"
#include "MarivoltKit/Records/MarivoltRecord.hpp"
#include "Platform/core/Continuation.hpp"
#include "Platform/core/MainExecutor.hpp"
#include "Platform/foundation/SafeIdentifier.hpp"
#include "Platform/foundation/UserDefaults.hpp"
#include "Platform/system/OperatingSystemVersion.hpp"
#include "Platform/ui/Alert.hpp"

#include <array>
#include <chrono>
#include <filesystem>
#include <system_error>

namespace marivolt {

namespace core = platform::core;
namespace fs = std::filesystem;
using namespace catalog_log;

namespace {

// The recovery's waits before attempts 1, 2 and 3 (entry 0 is never waited for).
constexpr std::array<std::chrono::nanoseconds, 4> kRecoverySchedule = {
    std::chrono::nanoseconds(0), std::chrono::seconds(1), std::chrono::seconds(4), std::chrono::seconds(15)};
// Also the last index of the schedule above, so the two have to change together: a larger value
// here would read past the end of the array.
constexpr int kLastRecoveryAttempt = 3;

// Does nothing for a missing or empty path and never reports a failure, so cleanup cannot turn a
// finished download into a failed one. The link itself is examined rather than its target, so a
// dangling symbolic link is removed too.
void removeIfPresent(const std::optional<fs::path>& file) {
    if (!file || file->empty())
        return;
    std::error_code error;
    if (fs::exists(fs::symlink_status(*file, error)))
        fs::remove(*file, error);
}

std::string describe(const std::exception_ptr& error) {
    return CloudKitError::describe(error);
}

// Suspends until the alert is answered; which button was chosen is dropped. The callback passed as
// shown runs right after show() returns, while the answer may still be pending. The parameters are
// taken by value because the coroutine goes on after its caller's arguments are gone.
core::Task<void> showAlertAndWait(std::shared_ptr<platform::ui::Alert> alert,
                                  std::function<void(platform::ui::Alert&)> shown) {
    co_await core::resumeOnMain();
    auto present = [alert, shown](core::Continuation<long> continuation) {
        alert->show([continuation](long response) mutable { continuation.resume(response); });
        if (shown)
            shown(*alert);
    };
    co_await core::withContinuation<long>(present);
    // The coroutine is resumed from the alert's callback, so it returns to the main executor
    // explicitly before its caller continues.
    co_await core::resumeOnMain();
}

} // namespace

// The system version is checked first and cannot be overridden. Above that floor an injected
// hasSceneRuntime_ decides alone; without one, at least one available scene kind is enough.
bool CatalogManager::supportsScenes() const {
    using platform::system::OperatingSystemVersion;
    if (!OperatingSystemVersion::current().isAtLeast(OperatingSystemVersion{26, 0, 0}))
        return false;
    return hasSceneRuntime_ ? hasSceneRuntime_() : !SceneSupport::availableKinds().empty();
}

// The task holds the manager strongly, so a running download keeps it alive to the end. The
// profile sync tasks started later hold it only weakly.
core::TaskHandle<void> CatalogManager::startDownload(std::string marivoltID) {
    auto self = shared_from_this();
    return core::spawnOnMain([self, marivoltID]() -> core::Task<void> {
        auto task = self->runDownload(marivoltID);
        co_await std::move(task);
    });
}

// Works in two stages, fetching the files and then installing them, and both end in
// reportDownloadFailure when they fail. Errors from either stage are caught and reported here, so
// whoever awaits the task does not learn of them from an exception.
core::Task<void> CatalogManager::runDownload(std::string marivoltID) {
    co_await core::resumeOnMain();
    const auto downloads = downloadManager();
    std::optional<DownloadManager::Result> downloaded;
    // Errors are carried out of the catch blocks in this pointer because C++ does not allow
    // co_await inside a handler, and reporting one has to await.
    std::exception_ptr failure;
    try {
        // Whether scenes can run on this system is settled at the request. Progress values are
        // ignored.
        auto download = downloads->download(marivoltID, supportsScenes(), [](double) {});
        downloaded = co_await std::move(download);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // The download manager has ended its operation and handed over no file.
        auto report = reportDownloadFailure(marivoltID, failure);
        co_await std::move(report);
        co_return;
    }

    // Refers into the result held in this coroutine's frame, so it stays valid across the awaits
    // below.
    const auto& payload = downloaded->payload;
    try {
        // The last stop before the library is touched. A cancellation thrown here takes the same
        // path as a failed install, so the operation is still finished and the files are still
        // removed.
        auto check = downloads->checkCancellation(downloaded->operation);
        co_await std::move(check);

        const MarivoltRecord record(payload.record);
        // Scenes are only installed, tracked and logged. The profile sync, the media copies and
        // the library count belong to the other record types.
        if (payload.record->recordType() == "MarivoltScene") {
            auto install =
                library_->saveScene(record, payload.assetURL, payload.thumbnailURL, payload.largeThumbnailURL,
                                    payload.previewURL, payload.largePreviewURL);
            co_await std::move(install);
            trackEvent(MarivoltEvent::marivoltDownloaded,
                       MarivoltEventProperties{
                           {MarivoltEventProperty::marivoltId, marivoltID},
                           {MarivoltEventProperty::category, record.categoryIdentifier().value_or("unknown")},
                           {MarivoltEventProperty::contentType, record.type()}});
            MARIVOLT_CATALOG_LOG(info, kStartDownload,
                                 "Successfully downloaded and installed scene " + marivoltID);
        } else {
            const auto& context = downloaded->context;
            // Queued before the install, so a crash between the two still syncs it later.
            std::optional<ProfileSyncOutbox::LibraryIntentRollbackToken> token;
            // Without an identity there is no account to queue the addition for. The token then
            // stays empty and a failed save has nothing to roll back.
            if (context.identity && profileSyncOutbox_)
                token = profileSyncOutbox_->enqueueLibraryAddition(marivoltID, *context.identity);
            try {
                library_->saveMarivolt(record, payload.thumbnailURL, payload.assetURL,
                                       payload.largeThumbnailURL, payload.previewURL,
                                       payload.largePreviewURL);
            } catch (...) {
                // The save failed, so the queued addition is withdrawn; otherwise the profile
                // could later gain an item the library does not have. The rethrow passes the
                // original error on to the report below.
                if (token)
                    profileSyncOutbox_->rollback(*token);
                throw;
            }
            // Starts a separate task and does not wait for it, so a slow or failing sync neither
            // delays the download's end nor counts as its failure.
            startProfileSync(marivoltID, context);
            // Has to run before the cleanup below, which deletes the files it copies from.
            copyDownloadedMedia(*downloaded);
            trackEvent(MarivoltEvent::marivoltDownloaded,
                       MarivoltEventProperties{
                           {MarivoltEventProperty::marivoltId, marivoltID},
                           {MarivoltEventProperty::category, record.categoryIdentifier().value_or("unknown")},
                           {MarivoltEventProperty::contentType, record.type()}});
            // The wallpaper is already installed here, so a failing count must not reach the outer
            // handler and be shown as a failed download.
            try {
                const auto count = library_->marivoltCount();
                sendUserProperties({{MarivoltUserProperty::marivoltCount,
                                     pelwarn::AnyValue(static_cast<std::int64_t>(count))}},
                                   platform::foundation::UserDefaults::standard());
            } catch (const std::exception&) {
                // No count, no user property.
            }
            MARIVOLT_CATALOG_LOG(info, kStartDownload,
                                 "Successfully downloaded and saved marivolt " + marivoltID);
        }
    } catch (...) {
        failure = std::current_exception();
    }

    // Reached after success and failure alike, so the operation does not stay open when an install
    // throws.
    downloads->finish(marivoltID, downloaded->operation);
    // Removes whatever the install left at the download paths; files it has moved away are simply
    // skipped.
    removeIfPresent(payload.assetURL);
    removeIfPresent(payload.thumbnailURL);
    removeIfPresent(payload.largeThumbnailURL);
    removeIfPresent(payload.previewURL);
    removeIfPresent(payload.largePreviewURL);

    // Reported only after the cleanup, because the report can wait for the user to answer an alert
    // and neither the operation nor the files should be held that long.
    if (failure) {
        auto report = reportDownloadFailure(marivoltID, failure);
        co_await std::move(report);
    }
}

// A cancellation is logged and shows no alert. Any other error is logged and shown with the same
// description, and the task goes on only once the presentation has finished.
core::Task<void> CatalogManager::reportDownloadFailure(std::string marivoltID, std::exception_ptr error) {
    if (CloudKitError::from(error).kind() == CloudKitError::Kind::cancelled) {
        MARIVOLT_CATALOG_LOG(info, kStartDownload, "Download cancelled for Marivolt " + marivoltID);
        co_return;
    }
    const std::string description = describe(error);
    MARIVOLT_CATALOG_LOG(error, kStartDownload,
                         "Failed to download marivolt " + marivoltID + ": " + description);
    auto alert = std::make_shared<platform::ui::Alert>();
    alert->alertStyle = platform::ui::Alert::Style::warning;
    alert->messageText = description;
    // An injected presenter replaces the built-in alert entirely, including the alertShown_
    // callback.
    if (presentAlert_) {
        auto presented = presentAlert_(alert);
        co_await std::move(presented);
    } else {
        auto presented = showAlertAndWait(alert, alertShown_);
        co_await std::move(presented);
    }
}

// Keeps copies of the larger media in the cache folder under the names of the records they came
// from. It does its best only: without a folder, a file or a usable reference, the copy is skipped
// and the download still succeeds.
void CatalogManager::copyDownloadedMedia(const DownloadManager::Result& result) const {
    const auto folder = cacheUrl_.filePath();
    if (!folder)
        return;
    const auto& payload = result.payload;
    // Each row holds the record's field, the downloaded file and the suffix of the cached name. If
    // largeThumbnail refers to a record named "abc", its file is cached as "abc-large.heic".
    const std::array<std::tuple<const char*, const std::optional<fs::path>*, const char*>, 3> rows = {{
        {"largeThumbnail", &payload.largeThumbnailURL, "-large.heic"},
        {"preview", &payload.previewURL, "-preview.mov"},
        {"largePreview", &payload.largePreviewURL, "-preview-large.mov"},
    }};
    for (const auto& [field, file, suffix] : rows) {
        if (!*file)
            continue;
        // The field can be absent or hold something other than a reference; either way there is no
        // name to cache under.
        const auto* value = payload.record->valueForKey(field);
        const auto* reference = value ? value->reference() : nullptr;
        if (!reference)
            continue;
        const std::string& name = reference->recordID.recordName;
        // The name comes from the record: one that is no plain file name names no file.
        if (!platform::foundation::isSafeIdentifier(name)) {
            MARIVOLT_CATALOG_LOG(warning, kStartDownload,
                                 "Skipped caching " + std::string(field) + " of Marivolt " +
                                     payload.record->recordID().recordName +
                                     ": the referenced record name is not a safe file name");
            continue;
        }
        // An existing copy stays as it is; a failed copy costs only a later fetch.
        std::error_code error;
        // With no copy option set, an existing target is an error rather than overwritten, and the
        // error code overload reports it without throwing.
        fs::copy_file(**file, *folder / (name + suffix), fs::copy_options::none, error);
    }
}

// Chooses by what was known about the account when the download's context was taken. A known
// identity syncs at once, a previously confirmed user record name leads to the recovery, and with
// neither the item stays local with a warning.
void CatalogManager::startProfileSync(const std::string& marivoltID, const DownloadProfileContext& context) {
    std::weak_ptr<CatalogManager> weak = weak_from_this();
    if (context.identity) {
        // The weak pointer keeps a waiting task from prolonging the manager's life. Once locked,
        // self holds it until the sync is over. The identity is copied because the context belongs
        // to the caller.
        core::spawnOnMain([weak, marivoltID, identity = *context.identity]() -> core::Task<void> {
            if (auto self = weak.lock()) {
                auto sync = self->syncDownloadedMarivoltToProfile(marivoltID, identity);
                co_await std::move(sync);
            }
        });
    } else if (context.accountSession.previouslyConfirmedUserRecordName) {
        core::spawnOnMain([weak, marivoltID, session = context.accountSession]() -> core::Task<void> {
            if (auto self = weak.lock()) {
                auto recover = self->recoverDownloadedMarivoltProfileSync(marivoltID, session);
                co_await std::move(recover);
            }
        });
    } else {
        MARIVOLT_CATALOG_LOG(
            warning, kStartDownload,
            "Installed Marivolt " + marivoltID +
                " locally; profile sync could not be safely attributed to an iCloud account");
    }
}

// Adds the item through the injected function if there is one, otherwise through the profile
// manager. A failure is logged and not thrown, and leaves the outbox entry as it was, so the
// addition remains queued for later.
core::Task<void> CatalogManager::syncDownloadedMarivoltToProfile(std::string marivoltID,
                                                                 UserProfileIdentity ownerIdentity) {
    co_await core::resumeOnMain();
    std::exception_ptr failure;
    try {
        if (addLibraryItem_) {
            auto add = addLibraryItem_(marivoltID, ownerIdentity);
            co_await std::move(add);
        } else if (profileManager_) {
            auto add = profileManager_->addLibraryItem(marivoltID, ownerIdentity);
            co_await std::move(add);
        } else {
            throw std::runtime_error("No profile manager");
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        MARIVOLT_CATALOG_LOG(warning, kSyncDownload,
                             "Deferred CloudKit profile sync for Marivolt " + marivoltID + ": " +
                                 describe(failure));
        co_return;
    }
    // Completed only after the addition has succeeded. Doing it earlier would lose the addition if
    // the call then failed.
    if (profileSyncOutbox_)
        profileSyncOutbox_->completeLibraryAddition(marivoltID, ownerIdentity);
    MARIVOLT_CATALOG_LOG(info, kSyncDownload,
                         "Synced downloaded Marivolt " + marivoltID + " to CloudKit profile");
}

// Tries to learn which identity the session belongs to, then queues and syncs the item for it.
// There are at most four attempts, with waits of 1, 4 and 15 seconds between them, so 20 seconds
// of waiting in all. It ends early on cancellation or when the account has changed.
core::Task<void>
CatalogManager::recoverDownloadedMarivoltProfileSync(std::string marivoltID,
                                                     UserProfileAccountSession accountSession) {
    co_await core::resumeOnMain();
    core::Clock& clock = clock_ ? *clock_ : core::defaultClock();
    for (int attempt = 0;;) {
        // Also ends the loop after a cancelled wait, whose exception is swallowed at the bottom.
        if (co_await core::taskIsCancelled())
            co_return;
        std::optional<UserProfileIdentity> identity;
        std::exception_ptr failure;
        try {
            if (resolvedIdentity_) {
                auto resolve = resolvedIdentity_(accountSession);
                identity = co_await std::move(resolve);
            } else if (profileManager_) {
                auto resolve = profileManager_->resolvedIdentity(accountSession);
                identity = co_await std::move(resolve);
            } else {
                throw std::runtime_error("No profile manager");
            }
        } catch (...) {
            failure = std::current_exception();
        }
        if (identity) {
            // The identity was unknown at install time, so the addition is queued only now. It
            // goes in before the sync so that a failed sync still leaves it waiting.
            if (profileSyncOutbox_)
                profileSyncOutbox_->enqueueLibraryAddition(marivoltID, *identity);
            auto sync = syncDownloadedMarivoltToProfile(marivoltID, *identity);
            co_await std::move(sync);
            // Returns whether or not the sync succeeded: the retries are for finding the identity,
            // not for the upload.
            co_return;
        }
        bool changed = false;
        // Rethrown only to look at its type. A changed identity is final, since the item must not
        // go to another account; any other error counts as temporary and is retried.
        try {
            std::rethrow_exception(failure);
        } catch (const UserProfileStoreError& error) {
            changed = error.kind() == UserProfileStoreError::Case::identityChanged;
        } catch (...) {
        }
        if (changed) {
            MARIVOLT_CATALOG_LOG(warning, kRecoverDownload,
                                 "Stopped deferred profile sync for Marivolt " + marivoltID +
                                     " because the iCloud account changed");
            co_return;
        }
        if (attempt == kLastRecoveryAttempt) {
            MARIVOLT_CATALOG_LOG(warning, kRecoverDownload,
                                 "Installed Marivolt " + marivoltID +
                                     " locally; deferred profile identity remained unavailable");
            co_return;
        }
        // Raised before the lookup, so the first failure waits for entry 1, one second. The check
        // above keeps the index at 3 or below.
        ++attempt;
        const auto delay = kRecoverySchedule[static_cast<std::size_t>(attempt)];
        if (delay.count() != 0) {
            try {
                co_await core::sleepFor(delay, clock);
            } catch (const core::CancellationError&) {
                // Seen at the next check.
            }
        }
    }
}

} // namespace marivolt
