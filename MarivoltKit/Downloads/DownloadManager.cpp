/*
 * Runs wallpaper downloads as tasks on the main executor and tracks them in a published map from
 * id to operation. A download registers its operation, spawns the task that calls the provider or
 * the cloud, waits for it, and turns the outcome into a result or a CloudKitError. A failure takes
 * the operation out of the map, while a success leaves it there until the caller passes it to
 * finish(). Cancellation comes either by id or from the waiting task, and both ways mark the
 * operation before cancelling its task. The cloud path fetches the wallpaper record first, then
 * the records it refers to in batches.
 */
#include "MarivoltKit/Downloads/DownloadManager.hpp"

#include "MarivoltKit/Cloud/CloudKitError.hpp"
#include "MarivoltKit/Cloud/CloudKitManager.hpp"
#include "MarivoltKit/Cloud/CloudKitPolicyCalls.hpp"
#include "MarivoltKit/Cloud/CloudKitRequestPolicy.hpp"
#include "MarivoltKit/Cloud/RecordBatchSettings.hpp"
#include "MarivoltKit/Profile/ProfileManager.hpp"
#include "Platform/cloud/Database.hpp"
#include "Platform/cloud/Error.hpp"
#include "Platform/core/MainExecutor.hpp"

#include <algorithm>

namespace marivolt {

namespace cloud = platform::cloud;
namespace core = platform::core;
using State = DownloadOperation::State;

namespace {

constexpr std::pair<State, const char*> kStateNames[] = {
    {State::pending, "pending"},     {State::downloading, "downloading"}, {State::completed, "completed"},
    {State::cancelled, "cancelled"}, {State::failed, "failed"},
};

// The identifier a reference field points at, when the field holds a reference.
std::optional<cloud::RecordID> referencedID(const cloud::Record& record, std::string_view key) {
    const cloud::FieldValue* value = record.valueForKey(key);
    if (value == nullptr || value->reference() == nullptr) {
        return std::nullopt;
    }
    return value->reference()->recordID;
}

// The local file of an asset field of the first fetched record of that type and identifier.
std::optional<std::filesystem::path> assetFile(const std::vector<cloud::RecordPtr>& fetched,
                                               const std::string& type,
                                               const std::optional<cloud::RecordID>& id,
                                               std::string_view key) {
    if (!id) {
        return std::nullopt;
    }
    // Type and identifier must both match, so a record of another type under the expected
    // identifier is treated as absent. Null entries are skipped.
    auto found = std::find_if(fetched.begin(), fetched.end(), [&](const cloud::RecordPtr& record) {
        return record && record->recordType() == type && record->recordID() == *id;
    });
    if (found == fetched.end()) {
        return std::nullopt;
    }
    const cloud::FieldValue* value = (*found)->valueForKey(key);
    // An asset with an empty path counts as missing, so callers never receive a path that names no
    // file.
    if (value == nullptr || value->asset() == nullptr || value->asset()->fileURL.empty()) {
        return std::nullopt;
    }
    return value->asset()->fileURL;
}

} // namespace

std::vector<std::filesystem::path> DownloadedMarivoltPayload::files() const {
    std::vector<std::filesystem::path> files{thumbnailURL, assetURL};
    // The list holds pointers to the optionals, hence the double dereference: one for the pointer,
    // one for the value.
    for (const auto* optional : {&largeThumbnailURL, &previewURL, &largePreviewURL}) {
        if (*optional) {
            files.push_back(**optional);
        }
    }
    return files;
}

const char* toString(DownloadOperation::State state) {
    for (const auto& [value, name] : kStateNames) {
        if (value == state) {
            return name;
        }
    }
    return "unknown";
}

// The reverse lookup in the same table, by exact text. The fallback "unknown" of toString is not
// in the table and gives nullopt.
std::optional<DownloadOperation::State> downloadStateFromString(std::string_view text) {
    for (const auto& [value, name] : kStateNames) {
        if (text == name) {
            return value;
        }
    }
    return std::nullopt;
}

DownloadProfileContext downloadProfileContext(const ProfileManager& profileManager) {
    return {profileManager.accountSession(), profileManager.activeIdentity()};
}

DownloadManager::DownloadManager(ProfileManager& profileManager)
    : DownloadManager(CloudKitManager::shared(),
                      [&profileManager] { return downloadProfileContext(profileManager); }) {}

DownloadManager::DownloadManager(CloudKitManager& manager, ProfileContextProvider profileContextProvider)
    : manager_(manager), profileContextProvider_(std::move(profileContextProvider)) {}

DownloadManager::~DownloadManager() {
    // Clearing the pointer matters even though the member is about to be released: a spawned
    // download holds a strong reference to this block while it waits, so a later lock() can still
    // succeed. The null is then what tells that the manager is gone.
    liveness_->manager = nullptr;
}

core::Task<DownloadManager::Result> DownloadManager::download(std::string id, bool allowsScenes,
                                                              Progress progress) {
    co_await core::resumeOnMain();
    // There is no suspension between this test and the registration below, so two calls for one id
    // cannot both pass on the main executor. A completed operation that was not finished yet also
    // blocks the id.
    if (downloads_.get().count(id) != 0) {
        throw CloudKitError::operationFailed(
            cloud::Error(cloud::Error::Code::operationCancelled,
                         cloud::Error::defaultDescription(cloud::Error::Code::operationCancelled)));
    }
    // Taken before the first wait on the download, so the result carries the profile that was
    // active at the request even if the user switches meanwhile. Without a provider the context is
    // default-constructed.
    DownloadProfileContext context =
        profileContextProvider_ ? profileContextProvider_() : DownloadProfileContext{};

    auto operation = std::make_shared<DownloadOperation>();
    {
        // The map is edited as a copy and assigned back whole, so the published value changes in
        // one step.
        Operations registered = downloads_.get();
        registered[id] = operation;
        downloads_ = registered;
    }
    operation->setState(State::downloading);

    // The relay holds the operation weakly: it records each value, then passes it on.
    std::weak_ptr<DownloadOperation> weakOperation = operation;
    Progress relay = [weakOperation, progress](double value) {
        if (auto live = weakOperation.lock()) {
            live->setFractionCompleted(value);
        }
        if (progress) {
            progress(value);
        }
    };

    std::weak_ptr<Liveness> weakManager = liveness_;
    auto task =
        core::spawnOnMain([weakManager, id, allowsScenes, relay]() -> core::Task<DownloadedMarivoltPayload> {
            auto live = weakManager.lock();
            // The manager is looked up when the task starts to run, since it may have been
            // destroyed between the spawn and that moment.
            if (!live || live->manager == nullptr) {
                throw CloudKitError(CloudKitError::Kind::cancelled);
            }
            DownloadManager& self = *live->manager;
            if (self.downloadProvider_) {
                // The local copy lives in this coroutine's frame, so replacing the provider during
                // the download does not destroy the function being awaited.
                DownloadProvider provider = self.downloadProvider_;
                co_return co_await provider(id, relay);
            }
            co_return co_await self.downloadFromCloudKit(id, allowsScenes, relay);
        });
    operation->setTask(task);

    // A cancellation of the waiting task (from any thread) only posts the operation's
    // cancellation to the main executor.
    auto cancellation = co_await core::currentCancellation();
    std::uint64_t handler = 0;
    if (cancellation) {
        handler = cancellation->addHandler([weakOperation] {
            core::MainExecutor::shared().post([weakOperation] {
                auto live = weakOperation.lock();
                // The flag is shared with cancel(), so whichever request comes first acts and the
                // later one does nothing.
                if (!live || live->isCancellationRequested()) {
                    return;
                }
                live->markCancellationRequested();
                live->setState(State::cancelled);
                if (live->task()) {
                    live->task()->cancel();
                }
            });
        });
    }

    std::optional<DownloadedMarivoltPayload> payload;
    std::exception_ptr failure;
    try {
        payload = co_await task.value();
    } catch (...) {
        // The exception is stored because C++ forbids co_await inside a catch handler, and the
        // return to the main executor must happen on both outcomes before the operation or the
        // manager is touched.
        failure = std::current_exception();
    }
    co_await core::resumeOnMain();
    if (cancellation) {
        cancellation->removeHandler(handler);
    }
    // This coroutine belongs to the manager, which may have been destroyed while the download
    // ran: then the download ends cancelled and nothing of the manager is touched.
    if (auto live = weakManager.lock(); !live || live->manager == nullptr) {
        operation->setTask(std::nullopt);
        operation->setState(State::cancelled);
        throw CloudKitError(CloudKitError::Kind::cancelled);
    }
    // A provider may ignore cancellation and still deliver a payload. The request wins: the
    // payload is dropped and the download ends as cancelled.
    if (!failure && (operation->isCancellationRequested() || (cancellation && cancellation->isCancelled()))) {
        failure = std::make_exception_ptr(CloudKitError(CloudKitError::Kind::cancelled));
    }
    if (!failure) {
        operation->setState(State::completed);
        co_return Result{std::move(*payload), std::move(context), operation};
    }
    CloudKitError mapped = CloudKitError::from(failure);
    // The final state is set before finish() removes the operation, so an observer of the
    // operation sees how it ended before it leaves the map.
    operation->setState(mapped.isCancellation() ? State::cancelled : State::failed);
    finish(id, operation);
    throw mapped;
}

// Only signals: the entry is not erased here. The waiting download() sees its task end and
// unregisters the operation itself, so the id stays blocked until then.
void DownloadManager::cancel(const std::string& id) {
    Operations registered = downloads_.get();
    auto found = registered.find(id);
    if (found == registered.end() || found->second->isCancellationRequested()) {
        return;
    }
    const auto& operation = found->second;
    operation->markCancellationRequested();
    operation->setState(State::cancelled);
    if (operation->task()) {
        operation->task()->cancel();
    }
}

core::Task<void> DownloadManager::checkCancellation(std::shared_ptr<DownloadOperation> operation) const {
    const bool taskCancelled = co_await core::taskIsCancelled();
    // With a null operation only the calling task's own cancellation is tested.
    if (taskCancelled || (operation && operation->isCancellationRequested())) {
        throw CloudKitError(CloudKitError::Kind::cancelled);
    }
}

void DownloadManager::finish(const std::string& id, const std::shared_ptr<DownloadOperation>& operation) {
    if (!operation) {
        return;
    }
    operation->setTask(std::nullopt);
    Operations registered = downloads_.get();
    auto found = registered.find(id);
    // Identity is compared, not just the id: if an old operation is finished late, after a new
    // download of the same id began, the new entry stays. The old operation's task is cleared in
    // either case.
    if (found != registered.end() && found->second == operation) {
        registered.erase(found);
        downloads_ = registered;
    }
}

core::Task<DownloadedMarivoltPayload> DownloadManager::downloadFromCloudKit(std::string id, bool allowsScenes,
                                                                            Progress progress) {
    co_await core::resumeOnMain();
    cloud::Database& database = manager_.database();
    const cloud::RecordID recordID(id);

    // The single fetch reports no progress: the fraction stays absent until the batch reports.
    cloud::RecordPtr record =
        co_await marivolt::record(database, recordID, CloudKitRequestPolicy::interactive);
    // An awaited call may resume elsewhere, so the code returns to the main executor and then
    // tests for cancellation before it uses the record. The same pair follows the batch fetch.
    co_await core::resumeOnMain();
    co_await core::checkCancellation();

    const std::string& type = record->recordType();
    // A scene record without permission for scenes is reported as recordNotFound, just like a
    // record of an unrelated type.
    if (type != "Marivolt" && !(type == "MarivoltScene" && allowsScenes)) {
        throw CloudKitError(CloudKitError::Kind::recordNotFound);
    }
    std::optional<cloud::RecordID> thumbnailID = referencedID(*record, "thumbnail");
    std::optional<cloud::RecordID> assetID = referencedID(*record, "asset");
    // Both required references are tested before the batch starts, so a record that cannot give a
    // usable payload costs no file transfer.
    if (!thumbnailID || !assetID) {
        throw CloudKitError(CloudKitError::Kind::recordNotFound);
    }
    std::optional<cloud::RecordID> largeThumbnailID = referencedID(*record, "largeThumbnail");
    std::optional<cloud::RecordID> previewID = referencedID(*record, "preview");
    std::optional<cloud::RecordID> largePreviewID = referencedID(*record, "largePreview");

    // Holds two to five identifiers: the required pair, then the optional ones the record names.
    std::vector<cloud::RecordID> ids{*thumbnailID, *assetID};
    for (const auto* optional : {&largeThumbnailID, &previewID, &largePreviewID}) {
        if (*optional) {
            ids.push_back(**optional);
        }
    }

    // The default batch size is capped by the maximum, so a larger default cannot exceed the
    // limit.
    const int batchSize = std::min(defaultRecordBatchSize(), maximumRecordBatchSize());
    auto add = [&database](std::shared_ptr<cloud::DatabaseOperation> operation) {
        database.add(std::move(operation));
    };
    std::vector<cloud::RecordPtr> fetched =
        co_await CloudKitManager::fetch(ids, batchSize, CloudKitRequestPolicy::transfer, progress, add);
    co_await core::resumeOnMain();
    co_await core::checkCancellation();

    DownloadedMarivoltPayload payload;
    payload.record = record;
    auto thumbnail = assetFile(fetched, "Thumbnail", thumbnailID, "image");
    auto asset = assetFile(fetched, "Asset", assetID, "resource");
    // A required file that did not arrive fails the whole download with invalidAsset, unlike a
    // missing reference above, which gives recordNotFound.
    if (!thumbnail || !asset) {
        throw CloudKitError(CloudKitError::Kind::invalidAsset);
    }
    payload.thumbnailURL = *thumbnail;
    payload.assetURL = *asset;
    // Optional files may be absent without failing: if the record names a preview that the batch
    // did not return, previewURL stays empty and the payload is still delivered.
    payload.largeThumbnailURL = assetFile(fetched, "Thumbnail", largeThumbnailID, "image");
    payload.previewURL = assetFile(fetched, "Asset", previewID, "resource");
    payload.largePreviewURL = assetFile(fetched, "Asset", largePreviewID, "resource");
    co_return payload;
}

} // namespace marivolt
